// The C++ half of the Python module `hueloom` (hueloom._hueloom): the
// library's palette calls with the GIL released, its error classes as
// Python exceptions, and each color as a tuple of Python values.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "hueloom/image_palette.hpp"

namespace py = pybind11;

namespace {

/// `value` as the number the tool's JSON holds: the double that its
/// shortest text reads as, so that a color's to_dict() equals json.loads
/// of the tool's object.
double json_number(float value) {
  // Widening the float directly would expose its binary error: 0.1f becomes 0.10000000149011612 as
  // a double, while its text "0.1" reads back as 0.1.
  return std::strtod(hueloom::format_float(value).c_str(), nullptr);
}

// The thirteen values carry no names, so whoever unpacks the tuple relies on this order. Adding or
// moving one has to be matched on the Python side.
py::tuple color_values(const hueloom::PaletteColor& c) {
  return py::make_tuple(c.hex, py::make_tuple(c.rgb.r, c.rgb.g, c.rgb.b),
                        py::make_tuple(json_number(c.hsl[0]), json_number(c.hsl[1]), json_number(c.hsl[2])),
                        py::make_tuple(json_number(c.lab.l), json_number(c.lab.a), json_number(c.lab.b)),
                        json_number(c.dominance), c.name, json_number(c.name_difference), json_number(c.contrast_white),
                        json_number(c.contrast_black), c.text_color, c.rgb_text, c.hsl_text, c.lab_text);
}

/// The palette's colors, then its elapsed time.
py::tuple result_of(const hueloom::ImagePalette& palette) {
  // Builds Python objects, so the GIL must be held here. The palette's thumbnail and profile texts
  // are not passed on.
  py::list colors;
  for (const hueloom::PaletteColor& c : palette.colors) colors.append(color_values(c));
  return py::make_tuple(colors, palette.elapsed_ms);
}

// Names match exactly, in lower case. pybind11 turns the std::invalid_argument into a Python
// ValueError.
hueloom::SortOrder sort_order(const std::string& name) {
  if (name == "dominance") return hueloom::SortOrder::dominance;
  if (name == "lightness") return hueloom::SortOrder::lightness;
  if (name == "hue") return hueloom::SortOrder::hue;
  if (name == "chroma") return hueloom::SortOrder::chroma;
  throw std::invalid_argument("sort must be dominance, lightness, hue or chroma, not " + name);
}

// Every key read here must be in the dict, since a missing one raises KeyError. None is accepted
// for seed, merge, background, max_pixels and max_memory, and leaves the default of the C++
// struct.
hueloom::Options options_of(const py::dict& given) {
  hueloom::Options options;
  options.count = given["count"].cast<int>();
  // Tested against None and not for truth, so a seed of 0 is still a fixed seed.
  if (!given["seed"].is_none()) options.seed = given["seed"].cast<std::uint64_t>();
  options.alpha_threshold = given["alpha_threshold"].cast<int>();
  options.srgb = given["srgb"].cast<bool>();
  options.controls.snap = given["snap"].cast<bool>();
  if (!given["merge"].is_none()) options.controls.merge = given["merge"].cast<float>();
  if (!given["background"].is_none()) options.controls.background = given["background"].cast<float>();
  options.controls.sort = sort_order(given["sort"].cast<std::string>());
  if (!given["max_pixels"].is_none()) {
    options.limits.max_pixels = given["max_pixels"].cast<std::uint64_t>();
  }
  // None keeps the flat 1 GiB of Limits; default_max_memory(), which looks at the machine's
  // memory, is not consulted here.
  if (!given["max_memory"].is_none()) options.limits.max_memory = given["max_memory"].cast<std::uint64_t>();
  return options;
}

/// `call()`'s palette, worked out without the GIL.
template <class Call>
py::tuple without_gil(Call call) {
  // Declared outside the inner block so that the palette outlives the release of the GIL and can
  // be converted once it is held again.
  std::optional<hueloom::ImagePalette> palette;
  {
    // `call` must not touch Python objects while this is alive. If it throws, unwinding takes the
    // GIL back before the exception reaches pybind11's translators.
    py::gil_scoped_release released;
    palette.emplace(call());
  }
  return result_of(*palette);
}

}  // namespace

PYBIND11_MODULE(_hueloom, m) {
  m.doc() = "The C++ half of hueloom: use the functions of the hueloom package.";
  m.attr("__version__") = hueloom::library_version();

  // The base class first: of the translators, the one registered last is
  // tried first, so each subclass is caught before its base.
  const auto& error = py::register_exception<hueloom::Error>(m, "Error");
  // Passing the base makes `except Error` in Python catch these too. An image with no pixels left
  // has no class of its own and arrives as a plain Error.
  py::register_exception<hueloom::UnreadableInput>(m, "UnreadableInputError", error.ptr());
  py::register_exception<hueloom::DecodeError>(m, "DecodeError", error.ptr());
  py::register_exception<hueloom::TooLarge>(m, "TooLargeError", error.ptr());
  py::register_exception<hueloom::FetchError>(m, "FetchError", error.ptr());

  m.def(
      "palette_of_file",
      [](const std::string& path, const py::dict& options) {
        // The dict is read while the GIL is still held; the lambda below then uses plain C++
        // values alone. Capturing by reference is fine because the call finishes before this
        // function returns.
        const hueloom::Options o = options_of(options);
        return without_gil([&] { return hueloom::palette_of_file(path, o); });
      },
      py::arg("path"), py::arg("options"));
  m.def(
      "palette_of_url",
      [](const std::string& url, const py::dict& options) {
        const hueloom::Options o = options_of(options);
        // The download runs without the GIL as well, so other Python threads go on while the
        // server is awaited.
        return without_gil([&] { return hueloom::palette_of_url(url, o); });
      },
      py::arg("url"), py::arg("options"));
  m.def(
      "palette_of_bytes",
      [](const py::buffer& bytes, const py::dict& options) {
        const hueloom::Options o = options_of(options);
        // Keeps the buffer exported until the function returns, so the span below stays valid
        // while the GIL is released.
        const py::buffer_info info = bytes.request();
        // With one element or none the stride has no effect and is not tested. A view such as
        // memoryview(data)[::2] has a stride of 2 and is refused.
        if (info.ndim != 1 || info.itemsize != 1 || (info.shape[0] > 1 && info.strides[0] != 1)) {
          throw std::invalid_argument("bytes: a contiguous buffer of bytes is needed");
        }
        const std::span<const std::uint8_t> span(static_cast<const std::uint8_t*>(info.ptr),
                                                 static_cast<std::size_t>(info.shape[0]));
        return without_gil([&] { return hueloom::palette_of_bytes(span, o); });
      },
      py::arg("data"), py::arg("options"));
  m.def(
      "palette_of_pixels",
      [](const py::buffer& pixels, std::uint32_t width, std::uint32_t height, std::size_t stride, int channels,
         const py::dict& options) {
        const hueloom::Options o = options_of(options);
        const py::buffer_info info = pixels.request();
        // The last row needs no padding: 3 RGB pixels by 2 rows at a stride of 12 need 12 + 9 = 21
        // bytes, not 24. A height of 0 is handled apart because height - 1 would wrap around.
        const std::size_t needed = height == 0 ? 0 : (height - 1) * stride + std::size_t{width} * channels;
        if (static_cast<std::size_t>(info.size * info.itemsize) < needed) {
          throw std::invalid_argument("pixels: the buffer is shorter than its rows");
        }
        const hueloom::PixelFormat format = channels == 1   ? hueloom::PixelFormat::gray
                                            : channels == 3 ? hueloom::PixelFormat::rgb
                                                            : hueloom::PixelFormat::rgba;
        const hueloom::PixelView view{static_cast<const std::uint8_t*>(info.ptr), width, height, stride, format};
        // A stride shorter than a row is left for the library to refuse, with
        // std::invalid_argument.
        return without_gil([&] { return hueloom::palette_of_pixels(view, o); });
      },
      py::arg("pixels"), py::arg("width"), py::arg("height"), py::arg("stride"), py::arg("channels"),
      py::arg("options"));
}
