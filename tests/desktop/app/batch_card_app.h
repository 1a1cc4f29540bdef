#pragma once
// The workspace with a request sent from the composer and its batch reviewed
// on its card, as a person does it, for the review tests.
#include <string>

#include "workspace_app_fixture.h"

namespace tabrelle::apptest {

struct BatchCardApp : WorkspaceApp {
  // The status of the card-th batch card ("pending", "accepted", ...), or "" when there is none.
  std::string status(int card) {
    const Json v = page("const e = document.querySelectorAll('[data-testid=\"batch-status\"]')[" +
                        std::to_string(card) + "]; return e ? e.textContent : '';");
    return v.is_string() ? v.get<std::string>() : "";
  }

  // The notice the card-th card shows (a refused review step), or "".
  std::string notice(int card) {
    const Json v = page("const c = document.querySelectorAll('[data-testid=\"batch-card\"]')[" +
                        std::to_string(card) +
                        "]; const n = c && c.querySelector('[data-testid=\"batch-notice\"]');"
                        "return n ? n.textContent : '';");
    return v.is_string() ? v.get<std::string>() : "";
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
};

}  // namespace tabrelle::apptest
