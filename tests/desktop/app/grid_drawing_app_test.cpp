// What the grid draws in the real application after it scrolls away and back:
// texts and formatted numbers in their cells, and the corner mark on a number
// stored as text (the grid draws that mark through the application's own
// cheaper registration of the kit's module).
#include <gtest/gtest.h>

#include <thread>

#include "workspace_app_fixture.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;

// A sheet of texts with a number stored as text in A1, a formatted number in
// B1 and a plain text in C1.
constexpr const char* kLoadSheet = R"JS(
  const done = arguments[arguments.length - 1];
  const cellData = {
    0: { 0: { v: '123', t: 1 }, 1: { v: 1234.5, t: 2, s: 'money' }, 2: { v: 'plain text', t: 1 } },
  };
  for (let r = 1; r < 400; r++) cellData[r] = { 0: { v: 'row ' + r, t: 1 }, 1: { v: r * 3, t: 2 } };
  window.__tabrelle_automation.grid().loadSnapshot({
    id: 'drawing', sheetOrder: ['s1'], styles: { money: { n: { pattern: '#,##0.00' } } },
    sheets: { s1: { id: 's1', name: 'Drawn', rowCount: 1000, columnCount: 20, cellData } },
  }).then(() => done(true), (e) => done(String(e)));
)JS";

// Scrolls the grid 300 rows down and back by wheel steps, one per frame.
constexpr const char* kScrollAwayAndBack = R"JS(
  const done = arguments[arguments.length - 1];
  const grid = document.querySelector('canvas[data-test-grid]');
  const box = grid.getBoundingClientRect();
  const x = box.left + box.width / 2, y = box.top + box.height / 2;
  const target = document.elementFromPoint(x, y);
  const wheel = (dy) => target.dispatchEvent(new WheelEvent('wheel',
      { deltaY: dy, deltaMode: 0, clientX: x, clientY: y, bubbles: true, cancelable: true }));
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  (async () => {
    for (let i = 0; i < 40; i++) { wheel(200); await frame(); }
    for (let i = 0; i < 40; i++) { wheel(-200); await frame(); }
    for (let i = 0; i < 5; i++) await frame();
    done(true);
  })();
)JS";

// Where the window's screenshot (arguments[0], PNG in base64) holds the mark's
// green (#409f11) inside the grid canvas: the pixel count and the box around
// them, relative to the canvas; and how many pixels there are dark (text).
// The page reads the screenshot itself (the kit's canvas cannot be read back).
constexpr const char* kGridPixels = R"JS(
  const done = arguments[arguments.length - 1];
  const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
  createImageBitmap(new Blob([bytes], { type: 'image/png' })).then((shot) => {
    const box = document.querySelector('canvas[data-test-grid]').getBoundingClientRect();
    const [x0, y0, width, height] = [box.left, box.top, box.width, box.height].map(Math.round);
    const canvas = new OffscreenCanvas(width, height);
    const ctx = canvas.getContext('2d');
    ctx.drawImage(shot, x0, y0, width, height, 0, 0, width, height);
    const data = ctx.getImageData(0, 0, width, height).data;
    let green = 0, dark = 0, left = width, top = height, right = -1, bottom = -1;
    for (let i = 0; i < data.length; i += 4) {
      const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
      if (Math.abs(r - 0x40) < 24 && Math.abs(g - 0x9f) < 24 && Math.abs(b - 0x11) < 24) {
        const p = i / 4, x = p % width, y = Math.floor(p / width);
        green++; left = Math.min(left, x); right = Math.max(right, x);
        top = Math.min(top, y); bottom = Math.max(bottom, y);
      } else if (r + g + b < 200) dark++;
    }
    done({ green, dark, box: [left, top, right, bottom], canvas: [width, height] });
  }, (e) => done(String(e)));
)JS";

struct GridDrawingApp : WorkspaceApp {};

TEST_F(GridDrawingApp, CellsAndTheNumberAsTextMarkAreDrawnAfterScrollingAwayAndBack) {
  ASSERT_TRUE(
      page_reaches("const b = [...document.querySelectorAll('button')].find((b) => "
                   "b.innerText.includes('New blank')); if (b) b.click(); return !!b;",
                   true));
  ASSERT_TRUE(page_reaches(kGridDrawn, true));
  ASSERT_EQ(session->execute_async(kLoadSheet), true);
  ASSERT_TRUE(page_reaches(
      "const g = window.__tabrelle_automation.grid(); return g.getSheetNames().join();", "Drawn"));
  std::this_thread::sleep_for(1000ms);
  ASSERT_TRUE(page_reaches(kGridDrawn, true));
  ASSERT_EQ(session->execute_async(kScrollAwayAndBack), true);

  const Json shot = session->get("/screenshot");
  ASSERT_TRUE(shot.is_string());
  const Json pixels = session->execute_async(kGridPixels, Json::array({shot}));
  ASSERT_TRUE(pixels.is_object() && pixels.contains("green")) << pixels.dump();
  // The mark: a small triangle in A1's top-left corner, nowhere else (C1's
  // text and the numbers are not marked).
  EXPECT_GT(pixels["green"].get<int>(), 3) << pixels.dump();
  EXPECT_LT(pixels["green"].get<int>(), 60) << pixels.dump();
  const Json& box = pixels["box"];
  EXPECT_LT(box[2].get<int>() - box[0].get<int>(), 10) << pixels.dump();
  EXPECT_LT(box[3].get<int>() - box[1].get<int>(), 10) << pixels.dump();
  EXPECT_LT(box[0].get<int>(), 120) << pixels.dump();  // beside the row headers
  EXPECT_LT(box[1].get<int>(), 60) << pixels.dump();   // under the column headers
  // Texts and numbers are drawn in the rows shown again.
  EXPECT_GT(pixels["dark"].get<int>(), 800) << pixels.dump();
  // The values under the drawing are unchanged.
  EXPECT_EQ(page("const g = window.__tabrelle_automation.grid(); "
                 "return [g.getCell('Drawn', 0, 0), g.getCell('Drawn', 0, 1)];"),
            Json::parse(R"([{"value":"123","formula":null},{"value":1234.5,"formula":null}])"));
  EXPECT_TRUE(painted_screenshot("grid-drawn-after-scroll.png"));
}

}  // namespace
}  // namespace tabrelle::apptest
