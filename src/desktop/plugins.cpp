/*
 * Registers the handlers for the page's "plugin:" commands. Each handler checks its JSON
 * arguments, acts on one of the targets and reports through the call's answer, with a value or an
 * error text. Most answer before they return. The dialog commands return once the dialog is on
 * screen, so they move the answer into a heap record that the "response" signal handler uses and
 * then deletes. The handlers capture copies of the target pointers, so the objects behind them
 * must outlive the registered commands.
 */
#include "desktop/plugins.h"

#include <fmt/format.h>

#include "desktop/external_open.h"
#include "desktop/logic/dialog_options.h"
#include "desktop/page_host.h"
#include "desktop/scripted_dialogs.h"

namespace tabrelle::desktop {
namespace {

// Returns a bare std::unexpected so one helper serves both text_arg, which returns it, and the
// handlers, which pass it to an answer. For `event` and `listen` with a missing key the text
// reads: invalid args `event` for command `listen`: command listen missing required key event.
std::unexpected<std::string> bad_arg(std::string_view key, std::string_view command,
                                     std::string_view reason) {
  return std::unexpected(
      fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

std::expected<std::string, std::string> text_arg(const Json& args, const char* key,
                                                 std::string_view command) {
  auto it = args.find(key);
  // An explicit null counts as missing. Other types are rejected rather than converted, so 5 is an
  // error, while an empty string passes.
  if (it == args.end() || it->is_null())
    return bad_arg(key, command, fmt::format("command {} missing required key {}", command, key));
  if (!it->is_string()) return bad_arg(key, command, "expected a string");
  return it->get<std::string>();
}

// ---- window ---------------------------------------------------------------

void register_window(PluginRegistry& registry, const PluginTargets& t) {
  // Turns a plain window operation into a command handler. The operation is a function pointer, so
  // the lambdas passed in cannot capture anything. The window is looked up on each call, not at
  // registration, because it may be gone by then.
  auto with_window = [window = t.window](void (*op)(MainWindow&)) {
    return [window, op](PluginCall call) {
      MainWindow* w = window ? window() : nullptr;
      if (w == nullptr || !w->alive()) {
        call.answer(std::unexpected(std::string("window not found")));
        return;
      }
      // The operation reports nothing back: a null answer means that the window was there, not
      // that the operation took effect.
      op(*w);
      call.answer(ok_null());
    };
  };
  registry.add("plugin:window|close", with_window([](MainWindow& w) { w.request_close(); }));
  // Reaches here only when the access check lets the page end the window
  // (no tray host); the window's destroy handler then ends the application.
  registry.add(std::string(kWindowDestroyCommand),
               with_window([](MainWindow& w) { w.destroy_later(); }));
  registry.add("plugin:window|minimize", with_window([](MainWindow& w) { w.minimize(); }));
  registry.add("plugin:window|maximize", with_window([](MainWindow& w) { w.maximize(); }));
  registry.add("plugin:window|set_focus", with_window([](MainWindow& w) { (void)w.set_focus(); }));
}

// ---- event ----------------------------------------------------------------

void register_event(PluginRegistry& registry, const PluginTargets& t) {
  registry.add("plugin:event|listen", [listeners = t.listeners, page = t.page](PluginCall call) {
    auto event = text_arg(call.args, "event", "listen");
    if (!event) return call.answer(std::unexpected(event.error()));
    call.answer(ok_json(Json(listeners->listen(*event))));
    // A kept event reaches the new listener after its registration was answered.
    if (auto payload = listeners->kept_payload(*event)) (void)page->emit(*event, *payload);
  });
  registry.add("plugin:event|unlisten", [listeners = t.listeners](PluginCall call) {
    auto event = text_arg(call.args, "event", "unlisten");
    if (!event) return call.answer(std::unexpected(event.error()));
    // The id must be a JSON integer; a string or a fractional number is refused before the
    // listeners are touched.
    auto id = call.args.find("eventId");
    if (id == call.args.end() || !id->is_number_integer())
      return call.answer(bad_arg("eventId", "unlisten", "expected an integer"));
    listeners->unlisten(*event, id->get<std::int64_t>());
    call.answer(ok_null());
  });
  auto emit = [page = t.page](PluginCall call) {
    auto event = text_arg(call.args, "event", "emit");
    if (!event) return call.answer(std::unexpected(event.error()));
    auto payload = call.args.find("payload");
    // The page host needs one valid JSON value, so an absent payload is sent as the text "null",
    // just like an explicit null.
    std::string json = payload == call.args.end() ? "null" : dump_compact(*payload);
    auto sent = page->emit(*event, std::move(json));
    call.answer(sent ? ok_null() : CommandResult(std::unexpected(sent.error())));
  };
  registry.add("plugin:event|emit", emit);
  // Both commands share one handler, which reads only "event" and "payload"; there is a single
  // page to deliver to.
  registry.add("plugin:event|emit_to", emit);
}

// ---- dialog ---------------------------------------------------------------

struct FileDialogRun {
  // Carries what the response handler needs after run_file_dialog has returned. The handler owns
  // the record and the dialog reference in it, and releases both.
  GtkFileChooserNative* dialog;
  bool multiple;
  Answer answer;
};

// Answers null unless the user accepted. With multiple selection the answer is an array even for
// one file: picking /a/x gives ["/a/x"], and without it the plain string "/a/x".
void on_file_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<FileDialogRun*>(data);
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (run->multiple) {
      result = Json::array();
      // GTK hands over both the list and its strings. Each name is copied into the JSON before it
      // is freed, and the list nodes go last.
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* f = files; f != nullptr; f = f->next) {
        result.push_back(static_cast<const char*>(f->data));
        g_free(f->data);
      }
      g_slist_free(files);
    } else if (char* file = gtk_file_chooser_get_filename(chooser)) {
      result = file;
      g_free(file);
    }
  }
  run->answer(ok_json(result));
  // Drops the reference from gtk_file_chooser_native_new. The answer must run before this, as it
  // lives in the record deleted next.
  g_object_unref(run->dialog);
  delete run;
}

// Builds and shows a native chooser without waiting for it; on_file_dialog_response delivers the
// result later from the main loop.
void run_file_dialog(const PluginTargets& t, PluginCall call, GtkFileChooserAction action) {
#ifdef TABRELLE_TEST_SEAMS
  // A scripted answer, including a JSON null for a cancelled dialog, ends the call here, before
  // any GTK object exists.
  if (auto scripted = scripted_dialog_answer(action == GTK_FILE_CHOOSER_ACTION_SAVE, call.args))
    return call.answer(ok_json(*scripted));
#endif
  const FileDialogOptions options = parse_file_dialog_options(call.args);
  MainWindow* window = t.window ? t.window() : nullptr;
  GtkWindow* parent = window && window->alive() ? window->gtk_window() : nullptr;
  // Only an open request can turn into a folder choice; a save request ignores the directory
  // option.
  if (options.directory && action == GTK_FILE_CHOOSER_ACTION_OPEN)
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  const std::string title = options.title.value_or(save ? "Save" : "Open");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Saving yields one path, so multiple is dropped for it. The same expression goes into the
  // record below, which keeps the shape of the answer in step with what the chooser allows.
  gtk_file_chooser_set_select_multiple(chooser, options.multiple && !save);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& filter : options.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& pattern : filter_patterns(filter))
      gtk_file_filter_add_pattern(f, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, f);  // takes the floating reference
  }
  // A relative path such as "notes.txt" becomes the suggested name when saving and is ignored when
  // opening. An absolute one is examined in the other branch.
  if (options.default_path && !options.default_path->empty() &&
      !g_path_is_absolute(options.default_path->c_str())) {
    // A bare name: the dialog's own folder, never the process's working folder.
    if (save) gtk_file_chooser_set_current_name(chooser, options.default_path->c_str());
  } else if (options.default_path && !options.default_path->empty()) {
    GFile* file = g_file_new_for_path(options.default_path->c_str());
    // An existing folder is opened as it is. For saving, anything else, including a file that does
    // not exist yet, is split: /home/u/a.txt opens /home/u and suggests "a.txt". For opening, the
    // file itself is preselected.
    if (g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY) {
      gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
    } else if (save) {
      GFile* folder = g_file_get_parent(file);
      // A path without a parent gives null here, and the chooser then keeps its own folder.
      if (folder) {
        gtk_file_chooser_set_current_folder_file(chooser, folder, nullptr);
        g_object_unref(folder);
      }
      char* name = g_file_get_basename(file);
      gtk_file_chooser_set_current_name(chooser, name);
      g_free(name);
    } else {
      gtk_file_chooser_set_file(chooser, file, nullptr);
    }
    g_object_unref(file);
  }
  // The answer is moved out only now, after the arguments have been read. From here the record
  // belongs to the signal handler, connected before the dialog is shown so that no response can be
  // missed.
  auto* run = new FileDialogRun{dialog, options.multiple && !save, std::move(call.answer)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog_response), run);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void register_dialog(PluginRegistry& registry, const PluginTargets& t) {
  // The targets are captured by value, because the reference passed to this function does not last
  // until the command runs.
  registry.add("plugin:dialog|open", [t](PluginCall call) {
    run_file_dialog(t, std::move(call), GTK_FILE_CHOOSER_ACTION_OPEN);
  });
  registry.add("plugin:dialog|save", [t](PluginCall call) {
    run_file_dialog(t, std::move(call), GTK_FILE_CHOOSER_ACTION_SAVE);
  });
  registry.add("plugin:dialog|message", [t](PluginCall call) {
    const MessageDialogOptions options = parse_message_dialog_options(call.args);
    MainWindow* window = t.window ? t.window() : nullptr;
    GtkWindow* parent = window && window->alive() ? window->gtk_window() : nullptr;
    // Any kind other than "error" or "warning" is shown as information.
    GtkMessageType type = options.kind == "error"     ? GTK_MESSAGE_ERROR
                          : options.kind == "warning" ? GTK_MESSAGE_WARNING
                                                      : GTK_MESSAGE_INFO;
    // The message is shown as plain text, never as markup.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                               "%s", options.message.c_str());
    // The cancel label decides two things: whether there is a second button, and whether the
    // answer is true or false instead of null.
    if (options.cancel_label) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
    }
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.value_or("OK").c_str(),
                          GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    if (options.title) gtk_window_set_title(GTK_WINDOW(dialog), options.title->c_str());
    struct Pending {
      Answer answer;
      bool confirmation;
    };
    // Keeps the answer alive until the response. The handler below is captureless so that it
    // converts to the C function pointer GTK calls, and it gets this record as its data.
    auto* pending = new Pending{std::move(call.answer), options.cancel_label.has_value()};
    g_signal_connect(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          // A confirmation closed any other way than OK is a "no".
          p->answer(p->confirmation ? ok_json(Json(response == GTK_RESPONSE_OK)) : ok_null());
          delete p;
          gtk_widget_destroy(GTK_WIDGET(d));
        }),
        pending);
    gtk_widget_show(dialog);
  });
}

// ---- shell ----------------------------------------------------------------

void register_shell(PluginRegistry& registry) {
  // `with` (a program to open the address with) is never honoured: addresses
  // only ever go to the system's default handler.
  registry.add("plugin:shell|open", [](PluginCall call) {
    auto path = text_arg(call.args, "path", "open");
    if (!path) return call.answer(std::unexpected(path.error()));
    auto opened = open_externally(*path);
    call.answer(opened ? ok_null() : CommandResult(std::unexpected(opened.error())));
  });
}

// ---- oauth ----------------------------------------------------------------

void register_oauth(PluginRegistry& registry, const PluginTargets& t) {
  registry.add("plugin:oauth|start", [oauth = t.oauth](PluginCall call) {
    OauthConfig config;
    const Json* c = nullptr;
    // The config is optional: when it is missing or not an object, the defaults of OauthConfig are
    // used.
    if (auto it = call.args.find("config"); it != call.args.end() && it->is_object()) c = &*it;
    if (c != nullptr) {
      if (auto ports = c->find("ports"); ports != c->end() && ports->is_array()) {
        for (const auto& p : *ports) {
          // The range is checked before narrowing to 16 bits, where 65536 would turn into 0.
          // Negative numbers are not unsigned and fail too. One bad entry rejects the whole call
          // before anything is started.
          if (!p.is_number_unsigned() || p.get<std::uint64_t>() > 65535)
            return call.answer(bad_arg("config", "start", "ports must be port numbers"));
          config.ports.push_back(static_cast<std::uint16_t>(p.get<std::uint64_t>()));
        }
      }
      // Unlike a bad port entry, a response or state of the wrong type is skipped and the default
      // stays.
      if (auto response = c->find("response"); response != c->end() && response->is_string())
        config.response = response->get<std::string>();
      if (auto state = c->find("state"); state != c->end() && state->is_string())
        config.state = state->get<std::string>();
    }
    // The answer carries the port that start returns, which is the kind of value the cancel
    // command expects.
    auto port = oauth->start(config);
    call.answer(port ? ok_json(Json(*port)) : CommandResult(std::unexpected(port.error())));
  });
  registry.add("plugin:oauth|cancel", [oauth = t.oauth](PluginCall call) {
    auto port = call.args.find("port");
    // The port is required here, with the same range check ahead of the narrowing cast.
    if (port == call.args.end() || !port->is_number_unsigned() ||
        port->get<std::uint64_t>() > 65535)
      return call.answer(bad_arg("port", "cancel", "expected a port number"));
    auto stopped = oauth->cancel(static_cast<std::uint16_t>(port->get<std::uint64_t>()));
    call.answer(stopped ? ok_null() : CommandResult(std::unexpected(stopped.error())));
  });
}

}  // namespace

// The page and listeners must be set before the event commands run, since those use them without a
// test. An empty window function is allowed: window commands then answer an error and dialogs open
// without a parent. The oauth commands exist only when that target is given.
void register_desktop_plugins(PluginRegistry& registry, PluginTargets targets) {
  register_window(registry, targets);
  register_event(registry, targets);
  register_dialog(registry, targets);
  register_shell(registry);
  if (targets.oauth) register_oauth(registry, targets);
}

}  // namespace tabrelle::desktop
