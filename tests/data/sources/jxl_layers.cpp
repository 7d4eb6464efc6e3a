// Writes JPEG XL files whose first frame is made of many layers, or of a
// layer far larger than the canvas, with libjxl's encoder:
//   g++ -O2 jxl_layers.cpp -ljxl -o jxl_layers && ./jxl_layers ../hostile
#include <jxl/encode.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Layer {
  std::uint32_t width, height;
  std::int32_t x, y;
};

bool write(const std::string& path, std::uint32_t canvas, const std::vector<Layer>& layers) {
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = info.ysize = canvas;
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.uses_original_profile = JXL_TRUE;
  if (JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS) return false;
  JxlColorEncoding color;
  JxlColorEncodingSetToSRGB(&color, JXL_FALSE);
  JxlEncoderSetColorEncoding(encoder, &color);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
  JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 1);
  const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  std::vector<std::uint8_t> pixels;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const Layer& layer = layers[i];
    JxlFrameHeader header;
    JxlEncoderInitFrameHeader(&header);
    header.layer_info.have_crop = JXL_TRUE;
    header.layer_info.crop_x0 = layer.x;
    header.layer_info.crop_y0 = layer.y;
    header.layer_info.xsize = layer.width;
    header.layer_info.ysize = layer.height;
    header.layer_info.blend_info.blendmode = JXL_BLEND_REPLACE;
    if (JxlEncoderSetFrameHeader(settings, &header) != JXL_ENC_SUCCESS) return false;
    pixels.assign(std::size_t{layer.width} * layer.height * 3, static_cast<std::uint8_t>(i * 37));
    if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS) return false;
  }
  JxlEncoderCloseInput(encoder);
  std::vector<std::uint8_t> out(1 << 16);
  std::uint8_t* next = out.data();
  std::size_t avail = out.size();
  JxlEncoderStatus status;
  while ((status = JxlEncoderProcessOutput(encoder, &next, &avail)) == JXL_ENC_NEED_MORE_OUTPUT) {
    const std::size_t used = static_cast<std::size_t>(next - out.data());
    out.resize(out.size() * 2);
    next = out.data() + used;
    avail = out.size() - used;
  }
  JxlEncoderDestroy(encoder);
  if (status != JXL_ENC_SUCCESS) return false;
  out.resize(static_cast<std::size_t>(next - out.data()));
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fwrite(out.data(), 1, out.size(), file);
  std::fclose(file);
  std::printf("%s: %zu bytes\n", path.c_str(), out.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  std::vector<Layer> hundred(100, Layer{2600, 2600, 0, 0});
  std::vector<Layer> many;
  for (int i = 0; i < 10000; ++i) many.push_back(Layer{1, 1, i % 2600, i / 2600});
  const bool ok = write(dir + "/jxl_100_layers.jxl", 2600, hundred) &&
                  write(dir + "/jxl_10000_layers.jxl", 2600, many) &&
                  write(dir + "/jxl_12000_layer_on_16.jxl", 16, {Layer{12000, 12000, -6000, -6000}});
  return ok ? 0 : 1;
}
