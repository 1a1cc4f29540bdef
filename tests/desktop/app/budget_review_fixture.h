#pragma once
// The workspace with a copy of the budget workbook open and the Claude
// provider answering from a model service faked on 127.0.0.1, for tests that
// send requests and review the batches as a person would.
#include <string>
#include <utility>
#include <vector>

#include "fake_model_server.h"
#include "model_settings.h"
#include "workspace_app_fixture.h"

namespace tabrelle::apptest {

inline const fs::path kBudgetFixture =
    fs::path(TABRELLE_SOURCE_DIR) / "web/src/xlsx/fixtures/lo-budget.xlsx";
inline const fs::path kWorkbookTools =
    fs::path(TABRELLE_SOURCE_DIR) / "tests/desktop/app/workbook_tools.py";
inline const std::string kBudgetSheet = "Budget 2024";

struct BudgetReviewApp : WorkspaceApp {
  FakeModelServer model;
  ScopedEnv claude_base{"TABRELLE_TEST_CLAUDE_API_BASE", model.base_url()};
  fs::path book = home.root() / "budget.xlsx";

  explicit BudgetReviewApp(std::vector<FakeModelServer::Turn> turns) : model(std::move(turns)) {}

  void SetUp() override {
    WorkspaceApp::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(choose_claude_with_test_key(*session));
    fs::copy_file(kBudgetFixture, book);
    ASSERT_NO_FATAL_FAILURE(open_through_dialog(book));
    ASSERT_TRUE(
        page_reaches("const a = window.__tabrelle_automation; const g = a && a.grid();"
                     "return !!g && g.getSheetNames().includes('Budget 2024');",
                     true));
  }

  // Clicks the card's button with this label.
  bool click_card_button(int card, const std::string& label) {
    return page("const c = document.querySelectorAll('[data-testid=\"batch-card\"]')[" +
                std::to_string(card) +
                "]; const b = c && [...c.querySelectorAll('button')].find((b) => "
                "b.innerText.trim() === " +
                Json(label).dump() + "); if (b) b.click(); return !!b;") == true;
  }

  // Types the request into the composer and sends it.
  void ask(const std::string& text) {
    const std::string prompt = session->find("[data-testid=\"prompt-input\"]");
    ASSERT_TRUE(session->click(prompt));
    ASSERT_TRUE(session->type(prompt, text));
    ASSERT_TRUE(page_reaches(
        "return !document.querySelector('[data-testid=\"send-button\"]').disabled;", true, 5s));
    ASSERT_TRUE(session->click(session->find("[data-testid=\"send-button\"]")));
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
