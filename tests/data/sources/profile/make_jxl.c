/* Encodes raw 8-bit RGB as a lossless JPEG XL whose color encoding says Display P3. */
#include <jxl/encode.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char** argv) {
  int w = atoi(argv[2]), h = atoi(argv[3]);
  size_t n = (size_t)w * h * 3;
  unsigned char* rgb = malloc(n);
  FILE* in = fopen(argv[1], "rb");
  if (fread(rgb, 1, n, in) != n) return 1;
  JxlEncoder* enc = JxlEncoderCreate(NULL);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = w; info.ysize = h; info.bits_per_sample = 8; info.uses_original_profile = JXL_TRUE;
  if (JxlEncoderSetBasicInfo(enc, &info)) return 2;
  JxlColorEncoding color;
  JxlColorEncodingSetToSRGB(&color, JXL_FALSE);
  color.primaries = JXL_PRIMARIES_P3;
  if (JxlEncoderSetColorEncoding(enc, &color)) return 3;
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, NULL);
  JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  if (JxlEncoderAddImageFrame(settings, &format, rgb, n)) return 4;
  JxlEncoderCloseInput(enc);
  unsigned char out[1 << 20];
  unsigned char* next = out;
  size_t avail = sizeof out;
  if (JxlEncoderProcessOutput(enc, &next, &avail) != JXL_ENC_SUCCESS) return 5;
  FILE* o = fopen(argv[4], "wb");
  fwrite(out, 1, next - out, o);
  fclose(o);
  return 0;
}
