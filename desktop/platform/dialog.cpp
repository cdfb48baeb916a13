/*
 * Shows modal GTK message dialogs on the UI thread through App::post. One kind has a custom yes/no
 * pair whose answer reaches a callback, the other a single OK button. A process-wide preset lets
 * test builds answer questions at once and log them to standard error instead of opening a window.
 */
#include "platform/dialog.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <memory>

namespace werkkalk::desktop {

namespace {

// 0: none, 1: answer no, 2: answer yes.
std::atomic<int> test_answer{0};

// Carries the callback through the C signal as heap data. on_response takes ownership and frees
// it.
struct Pending {
  std::function<void(bool)> done;
};

// Destroys the dialog before calling done, so done may open another one. Only the yes button's
// ACCEPT counts as true. The no button, Escape and closing the window all give false.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (pending->done) pending->done(response == GTK_RESPONSE_ACCEPT);
}

GtkWidget* message_dialog(const std::string& title, const std::string& message, GtkButtonsType buttons) {
  // The text goes in as an argument, never as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, buttons, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  return dialog;
}

}  // namespace

// None maps to 0, no to 1 and yes to 2, the encoding ask_question reads back.
void answer_questions_for_tests(std::optional<bool> answer) { test_answer = answer ? (*answer ? 2 : 1) : 0; }

void ask_question(App& app, const std::string& title, const std::string& message, const std::string& yes,
                  const std::string& no, std::function<void(bool)> done) {
  app.post([title, message, yes, no, done = std::move(done)]() mutable {
    // With a preset, 2 answers yes and 1 answers no.
    if (const int preset = test_answer.load()) {
      std::fprintf(stderr, "[dialog] %s: %s\n", title.c_str(), message.c_str());
      done(preset == 2);
      return;
    }
    GtkWidget* dialog = message_dialog(title, message, GTK_BUTTONS_NONE);
    gtk_dialog_add_button(GTK_DIALOG(dialog), yes.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), no.c_str(), GTK_RESPONSE_REJECT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Pending{std::move(done)});
    gtk_widget_show_all(dialog);
  });
}

void show_message(App& app, const std::string& title, const std::string& message) {
  app.post([title, message] {
    // Test mode only logs the message here. The dialog still opens.
    if (test_answer.load()) std::fprintf(stderr, "[dialog] %s: %s\n", title.c_str(), message.c_str());
    GtkWidget* dialog = message_dialog(title, message, GTK_BUTTONS_OK);
    // gtk_widget_destroy fits the response signal because its first argument is the dialog. The
    // response id is ignored.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(dialog);
  });
}

}  // namespace werkkalk::desktop
