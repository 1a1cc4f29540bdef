// A workbook another spreadsheet program wrote, opened in the real
// application's grid: dates show and compute as dates, formulas over defined
// names compute, the agent reads dates as ISO text, and a save that edits
// nothing gives back what the file held.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "page_app_fixture.h"

namespace tabrelle::apptest {
namespace {

namespace fs = std::filesystem;

Json fixture_bytes(const std::string& name) {
  const fs::path path = fs::path(TABRELLE_SOURCE_DIR) / "web/src/xlsx/fixtures" / name;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Json out = Json::array();
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

TEST_F(PageApp, AWorkbookFromAnotherProgramKeepsItsDatesNamesAndResults) {
  const Json bytes = fixture_bytes("lo-values.xlsx");
  ASSERT_GT(bytes.size(), 1000u);
  ASSERT_TRUE(session->click_button_when_shown("New blank"));
  ASSERT_TRUE(wait_until(
      [&] {
        return session->execute(
                   "const a = window.__tabrelle_automation; const g = a && a.grid();"
                   "return !!g && g.getSheetNames().length > 0;") == true;
      },
      kPatience));

  auto loaded = session->execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    const g = window.__tabrelle_automation.grid();
    const read = () => ({
      nextDay: g.getCell('Values', 11, 1),
      nextDayForAgent: g.getCellForAgent('Values', 11, 1),
      dueForAgent: g.getCellForAgent('Values', 10, 1),
      code: g.getCell('Values', 0, 1),
      flag: g.getCell('Values', 3, 1),
      taxed: g.getCell('Values', 17, 1),
      sum: g.getCell('Values', 18, 1),
    });
    (async () => {
      await g.loadBytes(new Uint8Array(arguments[0]));
      for (let i = 0; i < 3600 && g.getCell('Values', 18, 1)?.value !== 1234.75; i++) await new Promise((r) => setTimeout(r, 50));
      const first = read();
      // Saved without an edit and opened again: the same cells.
      await g.loadBytes(await g.exportBytes());
      for (let i = 0; i < 3600 && g.getCell('Values', 18, 1)?.value !== 1234.75; i++) await new Promise((r) => setTimeout(r, 50));
      return { first, again: read() };
    })().then(done, (e) => done(String(e)));
  )JS",
                                       Json::array({bytes}));
  const Json expected = Json::parse(R"J({
    "nextDay": {"value": 45351, "formula": "=B11+1"},
    "nextDayForAgent": {"value": "2024-02-29T00:00:00.000Z", "formula": "=B11+1"},
    "dueForAgent": {"value": "2024-02-28T00:00:00.000Z", "formula": null},
    "code": {"value": "007", "formula": null},
    "flag": {"value": true, "formula": "=TRUE()"},
    "taxed": {"value": 246.9, "formula": "=B5*TaxRate"},
    "sum": {"value": 1234.75, "formula": "=SUM(Amounts)"}})J");
  EXPECT_EQ(loaded, Json({{"first", expected}, {"again", expected}})) << loaded.dump();

  // Let the grid draw the dates and the double border before the picture.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(screenshot("fidelity-dates.png"));
}

}  // namespace
}  // namespace tabrelle::apptest
