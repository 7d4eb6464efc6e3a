// Loading shared objects at run time: the loader's errors, and the tables of
// the image libraries against the installed objects.
#include "utils/library_loader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "main/intake/decode/gif_library.hpp"
#include "main/intake/decode/png_library.hpp"
#include "main/intake/decode/squish_library.hpp"
#include "main/intake/decode/stb_library.hpp"
#include "main/intake/decode/tiff_library.hpp"
#include "main/intake/decode/webp_demux_library.hpp"
#include "main/intake/decode/webp_library.hpp"

namespace hueloom {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The members borrow strlen's type so that bind has a typed pointer to fill. Only `length` is ever
// bound to a name that libc exports.
struct StringFunctions {
  decltype(&::strlen) length;
  decltype(&::strlen) first_absent;
  decltype(&::strlen) second_absent;
};

// The object's name appears twice: once from load_library's own prefix and once at the start of
// the system loader's reason. The full comparison therefore also depends on the wording of that
// reason.
TEST(LibraryLoaderTest, MissingObjectIsNamedWithTheLoadersReason) {
  auto table = load_library<StringFunctions>("libhueloom-absent.so.0", [](LibraryLoader& loader, StringFunctions& f) {
    loader.bind(f.length, "strlen");
  });
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error().message,
            "Cannot load libhueloom-absent.so.0: libhueloom-absent.so.0: cannot open shared object file: "
            "No such file or directory");
}

// The order of the bind calls matters: the message must name the first absent function and must
// not mention the second. Only its start and end are compared, since the text between them comes
// from the system loader and can include the path where libc was found.
TEST(LibraryLoaderTest, FirstMissingFunctionIsNamedAndTheRestSkipped) {
  auto table = load_library<StringFunctions>("libc.so.6", [](LibraryLoader& loader, StringFunctions& f) {
    loader.bind(f.length, "strlen");
    loader.bind(f.first_absent, "hueloom_absent_one");
    loader.bind(f.second_absent, "hueloom_absent_two");
  });
  ASSERT_FALSE(table);
  EXPECT_THAT(table.error().message, StartsWith("Cannot load libc.so.6: "));
  EXPECT_THAT(table.error().message, EndsWith("undefined symbol: hueloom_absent_one"));
  EXPECT_THAT(table.error().message, Not(HasSubstr("hueloom_absent_two")));
}

// Binding some of the members is enough for the load to succeed. Only `length` may be called here,
// because the other two are never bound.
TEST(LibraryLoaderTest, FoundFunctionsAreCalledThroughTheTable) {
  auto table = load_library<StringFunctions>("libc.so.6", [](LibraryLoader& loader, StringFunctions& f) {
    loader.bind(f.length, "strlen");
  });
  ASSERT_TRUE(table) << table.error().message;
  EXPECT_EQ(table->length("palette"), 7u);
}

// Every function of every table is found in the installed object, and the
// table is made once for the process.
template <class Table>
void expect_loaded_once(Expected<const Table*, IntakeError> (*library)(), const char* soname) {
  // The helper runs once per library, so the trace tells which one a failure belongs to. A failed
  // ASSERT returns from this helper only, and the remaining libraries are still checked.
  SCOPED_TRACE(soname);
  const auto first = library();
  ASSERT_TRUE(first) << first.error().message;
  const auto second = library();
  ASSERT_TRUE(second);
  // These are pointers, so equality means the same table object and not merely equal contents.
  // `loaded` must refer to that object too.
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(&loaded(library), *first);
}

// The shared objects must be installed on the machine running the test; an absent one is a
// failure, not a skip.
TEST(LibraryLoaderTest, ImageLibrariesLoadFromTheirInstalledObjects) {
  expect_loaded_once(png_library, png_soname);
  expect_loaded_once(gif_library, gif_soname);
  expect_loaded_once(tiff_library, tiff_soname);
  expect_loaded_once(webp_library, webp_soname);
  expect_loaded_once(webp_demux_library, webp_demux_soname);
  expect_loaded_once(stb_library, stb_soname);
  expect_loaded_once(squish_library, squish_soname);
}

}  // namespace
}  // namespace hueloom
