// GTK's native file chooser, run in process. It uses the desktop portal where there is one and
// GTK's own dialog otherwise; either way it is modal and returns when the player closes it.
// GTK is loaded only when a chooser first opens: most runs never open one, and loading it at
// start-up would cost every run its start-up time and memory. Being loaded, it needs no headers
// either: the dozen calls below are declared here from GTK 3's stable C interface, so building the
// launcher asks nothing of the system's GTK (nor of pkg-config, which would find its headers).
#include "main/choosers.hpp"

#include <dlfcn.h>

namespace qor {

namespace {

// GTK 3's types as the calls below use them: opaque objects, its int-sized enums and booleans.
struct GtkFileChooserNative;
struct GtkFileFilter;
struct GtkWindow;
using gboolean = int;
constexpr gboolean FALSE = 0;
enum GtkFileChooserAction : int { GTK_FILE_CHOOSER_ACTION_OPEN = 0, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER = 2 };
constexpr int GTK_RESPONSE_ACCEPT = -3;

// The few GTK calls the choosers make, looked up in the library once. Every object is passed as
// the chooser or filter itself: in C they are the same pointer under each of their class names.
struct Gtk {
  gboolean (*init_check)(int* argc, char*** argv) = nullptr;
  GtkFileChooserNative* (*chooser_new)(const char* title, GtkWindow* parent, GtkFileChooserAction action,
                                       const char* accept_label, const char* cancel_label) = nullptr;
  int (*dialog_run)(GtkFileChooserNative* dialog) = nullptr;
  char* (*get_filename)(GtkFileChooserNative* chooser) = nullptr;
  void (*add_filter)(GtkFileChooserNative* chooser, GtkFileFilter* filter) = nullptr;
  GtkFileFilter* (*filter_new)() = nullptr;
  void (*filter_set_name)(GtkFileFilter* filter, const char* name) = nullptr;
  void (*filter_add_pattern)(GtkFileFilter* filter, const char* pattern) = nullptr;
  gboolean (*events_pending)() = nullptr;
  gboolean (*main_iteration_do)(gboolean blocking) = nullptr;
  void (*object_unref)(void* object) = nullptr;
  void (*free)(void* memory) = nullptr;
  bool ready = false;
};

template <class F>
bool find(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

Gtk load_gtk() {
  Gtk gtk;
  void* library = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return gtk;
  bool found = find(library, "gtk_init_check", gtk.init_check) &&
               find(library, "gtk_file_chooser_native_new", gtk.chooser_new) &&
               find(library, "gtk_native_dialog_run", gtk.dialog_run) &&
               find(library, "gtk_file_chooser_get_filename", gtk.get_filename) &&
               find(library, "gtk_file_chooser_add_filter", gtk.add_filter) &&
               find(library, "gtk_file_filter_new", gtk.filter_new) &&
               find(library, "gtk_file_filter_set_name", gtk.filter_set_name) &&
               find(library, "gtk_file_filter_add_pattern", gtk.filter_add_pattern) &&
               find(library, "gtk_events_pending", gtk.events_pending) &&
               find(library, "gtk_main_iteration_do", gtk.main_iteration_do) &&
               find(library, "g_object_unref", gtk.object_unref) && find(library, "g_free", gtk.free);
  gtk.ready = found && gtk.init_check(nullptr, nullptr);
  return gtk;
}

const Gtk& gtk() {
  static const Gtk loaded = load_gtk();
  return loaded;
}

std::optional<std::filesystem::path> run_chooser(const Gtk& g, GtkFileChooserNative* chooser) {
  std::optional<std::filesystem::path> chosen;
  if (g.dialog_run(chooser) == GTK_RESPONSE_ACCEPT) {
    if (char* name = g.get_filename(chooser)) {
      chosen = std::filesystem::path(name);
      g.free(name);
    }
  }
  g.object_unref(chooser);
  // Let GTK finish closing the dialog before control returns to the launcher's window.
  while (g.events_pending()) g.main_iteration_do(FALSE);
  return chosen;
}

}  // namespace

std::optional<std::filesystem::path> pick_game_folder() {
  const Gtk& g = gtk();
  if (!g.ready) return std::nullopt;
  return run_chooser(
      g, g.chooser_new("The folder with GAME.EXE", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
}

std::optional<std::filesystem::path> pick_game_zip() {
  const Gtk& g = gtk();
  if (!g.ready) return std::nullopt;
  GtkFileChooserNative* chooser = g.chooser_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileFilter* filter = g.filter_new();
  g.filter_set_name(filter, "Zip file");
  g.filter_add_pattern(filter, "*.zip");
  g.filter_add_pattern(filter, "*.ZIP");
  g.add_filter(chooser, filter);
  return run_chooser(g, chooser);
}

}  // namespace qor
