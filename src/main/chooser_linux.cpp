// GTK's native file chooser, run in process. It uses the desktop portal where there is one and
// GTK's own dialog otherwise; either way it is modal and returns when the player closes it.
#include "main/choosers.hpp"

#include <gtk/gtk.h>

namespace qor {

namespace {

bool gtk_ready() {
  // GTK is started on first use only: most runs never open a chooser.
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

// Lets GTK finish closing the dialog before control returns to the launcher's window.
void drain_gtk_events() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

std::optional<std::filesystem::path> run_chooser(GtkFileChooserNative* chooser) {
  std::optional<std::filesystem::path> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  g_object_unref(chooser);
  drain_gtk_events();
  return chosen;
}

}  // namespace

std::optional<std::filesystem::path> pick_game_folder() {
  if (!gtk_ready()) return std::nullopt;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new("The folder with GAME.EXE", nullptr,
                                                              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  return run_chooser(chooser);
}

std::optional<std::filesystem::path> pick_game_zip() {
  if (!gtk_ready()) return std::nullopt;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "Zip file");
  gtk_file_filter_add_pattern(filter, "*.zip");
  gtk_file_filter_add_pattern(filter, "*.ZIP");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  return run_chooser(chooser);
}

}  // namespace qor
