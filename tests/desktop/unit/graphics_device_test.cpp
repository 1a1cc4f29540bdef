/*
 * Checks has_graphics_device on made-up device folders. Each case creates a temporary folder, puts
 * plain files with the names of device nodes in it and compares the answer for that folder with
 * the expected one. Names decide the answer here, so the cases need no graphics hardware.
 */
#include "desktop/logic/graphics_device.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace tabrelle::desktop {
namespace {

namespace fs = std::filesystem;

struct DevFolder {
  fs::path root;
  DevFolder() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array, not
    // a pointer to a literal.
    char pattern[] = "/tmp/tabrelle-dev-XXXXXX";
    root = ::mkdtemp(pattern);
  }
  ~DevFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  void add(const fs::path& relative) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative).put('\n');
  }
};

TEST(GraphicsDevice, FoundByItsDeviceNodes) {
  struct Case {
    std::vector<const char*> nodes;
    bool expected;
  };
  const Case cases[] = {
      {{}, false},                       // no dri folder at all (a headless server)
      {{"dri/by-path/x"}, false},        // a dri folder without device nodes
      {{"null", "tty0", "fb0"}, false},  // other devices only
      {{"dri/renderD128"}, true},
      {{"dri/card0"}, true},
      {{"nvidia0", "nvidiactl"}, true},
  };
  for (const auto& c : cases) {
    DevFolder dev;
    for (const char* node : c.nodes) dev.add(node);
    EXPECT_EQ(has_graphics_device(dev.root), c.expected) << (c.nodes.empty() ? "" : c.nodes[0]);
  }
}

}  // namespace
}  // namespace tabrelle::desktop
