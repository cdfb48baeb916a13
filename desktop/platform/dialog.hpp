#pragma once
// Native message dialogs (GTK, information style), always shown on the UI thread.
#include <functional>
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace werkkalk::desktop {

/// A question with two buttons; `done` gets true for the first, false for the second or a close,
/// and is called exactly once (none when the UI loop drops the dialog unanswered).
void ask_question(App& app, const std::string& title, const std::string& message, const std::string& yes,
                  const std::string& no, std::function<void(bool)> done);

/// A message with the single confirming button; the caller does not wait for it.
void show_message(App& app, const std::string& title, const std::string& message);

/// Test builds only: answers every question at once with the given answer, without a window.
void answer_questions_for_tests(std::optional<bool> answer);

}  // namespace werkkalk::desktop
