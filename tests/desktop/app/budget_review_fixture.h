#pragma once
// The workspace with a copy of the budget workbook open and the Claude
// provider answering from a model service faked on 127.0.0.1, for tests that
// send requests and review the batches as a person would.
#include <string>
#include <utility>
#include <vector>

#include "batch_card_app.h"
#include "fake_model_server.h"
#include "model_settings.h"
#include "workspace_app_fixture.h"

namespace tabrelle::apptest {

inline const fs::path kBudgetFixture =
    fs::path(TABRELLE_SOURCE_DIR) / "web/src/xlsx/fixtures/lo-budget.xlsx";
inline const fs::path kWorkbookTools =
    fs::path(TABRELLE_SOURCE_DIR) / "tests/desktop/app/workbook_tools.py";
inline const std::string kBudgetSheet = "Budget 2024";

struct BudgetReviewApp : BatchCardApp {
  FakeModelServer model;
  ScopedEnv claude_base{"TABRELLE_TEST_CLAUDE_API_BASE", model.base_url()};
  fs::path book = home.root() / "budget.xlsx";

  explicit BudgetReviewApp(std::vector<FakeModelServer::Turn> turns) : model(std::move(turns)) {}

  void SetUp() override {
    BatchCardApp::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(choose_claude_with_test_key(*session));
    fs::copy_file(kBudgetFixture, book);
    ASSERT_NO_FATAL_FAILURE(open_through_dialog(book));
    ASSERT_TRUE(
        page_reaches("const a = window.__tabrelle_automation; const g = a && a.grid();"
                     "return !!g && g.getSheetNames().includes('Budget 2024');",
                     true));
  }

  // The bold and fill of the cells as the saved file holds them (read by openpyxl).
  Json file_styles(const std::vector<std::string>& cells) {
    std::string args;
    for (const auto& c : cells) args += " " + c;
    return Json::parse(
        command_output("/usr/bin/python3 '" + kWorkbookTools.string() + "' styles '" +
                       book.string() + "' '" + kBudgetSheet + "'" + args),
        nullptr, false);
  }
};

}  // namespace tabrelle::apptest
