// The "image" and "resources" command groups as the web app's page reaches them in the
// real window: images made from pixels, from a PNG drawn in a canvas, from a PNG fetched
// from the web app and from a file, read back byte for byte; every refusal with its text;
// closing an image and using it afterwards.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;

json image(std::uint32_t width, std::uint32_t height, const json& rgba) {
  return ok({{"size", {{"width", width}, {"height", height}}}, {"rgba", rgba}});
}

const std::filesystem::path kPages = CUSPIRA_E2E_PAGES_DIR;
// The pixels of pages/image-2x2.png.
const json kPng2x2 = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 10, 20, 30, 40};
const json kPixels = {1,   2,   3,  4,  250, 251, 252, 253, 0,   0,   0,   0,
                      255, 128, 64, 32, 9,   8,   7,   6,   100, 110, 120, 130};

class ImageE2e : public DesktopE2eTest {};

TEST_F(ImageE2e, PageMakesReadsAndClosesImages) {
  const std::filesystem::path home = profile_dir() / "home";
  std::filesystem::create_directories(home);
  std::filesystem::copy_file(kPages / "image-2x2.png", home / "picture.png");
  std::ofstream(home / "notes.txt") << "plain words, no pixels\n";
  ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);  // nobody ever writes to it
  std::ofstream(home / "huge.png").close();
  std::filesystem::resize_file(home / "huge.png", (64u << 20) + 1);  // sparse

  start_standin("image-commands");
  start_program();
  auto report = wait_for_report("image-commands");
  ASSERT_TRUE(report) << "no report";
  const json& page = (*report)["report"];
  ASSERT_FALSE(page.contains("thrown")) << page.dump();
  const json& results = page["results"];
  const std::string home_text = page["home"];
  ASSERT_EQ(home_text, home.string());
  const std::string closed = std::to_string(page["closedRid"].get<int>());

  struct Row {
    const char* name;
    json expected;
  };
  const Row rows[] = {
      {"roundTrip", image(3, 2, kPixels)},
      {"roundTripSame", ok(true)},
      // The scheme transport hands a raw answer to the page as an ArrayBuffer.
      {"rgbaAnswerType", ok("[object ArrayBuffer]")},
      {"newFromNumberArray", image(2, 3, kPixels)},
      {"canvasPng", image(2, 1, {255, 0, 0, 255, 0, 0, 255, 255})},
      {"fetchedPng", image(2, 2, kPng2x2)},
      {"fetchedPngAsArgs", image(2, 2, kPng2x2)},
      {"fromPath", image(2, 2, kPng2x2)},
      {"wrongLength", failed("expected 4 bytes of RGBA for a 1x1 image, got 3")},
      {"zeroWidth",
       failed(bad_args("width", "new", "expected a whole number from 1 to 4294967295"))},
      {"hugeNew", failed("image too large: 100000x100000 pixels, at most 67108864 pixels are "
                         "accepted")},
      {"wrapsAround", failed("image too large: 2147483648x2147483648 pixels, at most 67108864 "
                             "pixels are accepted")},
      {"badByte", failed(bad_args("rgba", "new",
                                  "expected an array of bytes (whole numbers 0 to 255), found "
                                  "256 at index 2"))},
      {"rgbaNotList", failed(bad_args("rgba", "new",
                                      "expected an array of bytes (whole numbers 0 to 255), "
                                      "found a string"))},
      {"missingHeight", failed(bad_args("height", "new", "missing required key height"))},
      {"emptyBytes", failed("not a decodable image: no bytes were given")},
      {"bytesMissing", failed(bad_args("bytes", "from_bytes", "missing required key bytes"))},
      {"relativePath",
       failed("image file `pictures/a.png`: the path is relative; give an absolute path")},
      {"missingFile",
       failed("image file `" + home_text + "/missing.png`: No such file or directory")},
      {"directory", failed("image file `" + home_text + "`: not a regular file")},
      {"devZero", failed("image file `/dev/zero`: not a regular file")},
      {"fifo", failed("image file `" + home_text + "/pipe`: not a regular file")},
      {"hugeFile", failed("image file `" + home_text +
                          "/huge.png`: the file is larger than 67108864 bytes, the most an "
                          "image file may have")},
      {"pathNotText", failed(bad_args("path", "from_path", "expected a string, found a number"))},
      {"ridNotNumber", failed(bad_args("rid", "size", "expected an integer, found a string"))},
      {"ridZero", failed(bad_args("rid", "rgba", "expected a resource id from 1 to 4294967295"))},
      {"unknownRid", failed("resource id 999999 not found")},
      {"close", ok(nullptr)},
      {"sizeAfterClose", failed("resource id " + closed + " not found")},
      {"rgbaAfterClose", failed("resource id " + closed + " not found")},
      {"secondClose", failed("resource id " + closed + " not found")},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(results[row.name], row.expected) << row.name;
  }

  // Texts that end in the decoder's own words: only their start is ours.
  struct Prefix {
    const char* name;
    std::string start;
  };
  const Prefix prefixes[] = {
      {"garbage", "not a decodable image: "},
      {"truncatedPng", "not a decodable image: "},
      {"textFile", "image file `" + home_text + "/notes.txt`: not a decodable image: "},
  };
  for (const Prefix& row : prefixes) {
    const json& got = results[row.name];
    EXPECT_EQ(got["ok"], false) << row.name << ": " << got.dump();
    EXPECT_EQ(got.value("error", "").rfind(row.start, 0), 0u) << row.name << ": " << got.dump();
  }

  // The same page then moves on to one whose content policy blocks the scheme transport.
  auto message = wait_for_report("image-message");
  ASSERT_TRUE(message) << "no report from the message-transport page";
  const json& blocked = (*message)["report"];
  ASSERT_FALSE(blocked.contains("thrown")) << blocked.dump();
  const Row message_rows[] = {
      {"size", ok({{"width", 2}, {"height", 2}})},
      {"rgba", ok({{"type", "[object Uint8Array]"}, {"bytes", kPng2x2}})},
      // Over the message transport a raw answer reaches the page as an array of numbers.
      {"rgbaAnswerType", ok("[object Array]")},
  };
  for (const Row& row : message_rows) {
    EXPECT_EQ(blocked["results"][row.name], row.expected) << "message transport: " << row.name;
  }
  EXPECT_EQ(blocked["results"]["garbage"].value("error", "").rfind("not a decodable image: ", 0),
            0u)
      << blocked.dump();

  if (page["menuRid"].is_number()) {
    const std::string menu = std::to_string(page["menuRid"].get<int>());
    const std::string error = results["otherKind"].value("error", "");
    EXPECT_EQ(error.rfind("resource id " + menu + " has kind \"", 0), 0u) << error;
    EXPECT_TRUE(error.ends_with("\", expected \"image\"")) << error;
  } else {
    std::cout << "note: no menu group in this build; the other-kind row was not run\n";
  }
}

}  // namespace
}  // namespace cuspira::e2e
