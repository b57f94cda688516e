/*
 * Turns the program's arguments into ConsoleOptions and builds the --help text. Parsing runs in
 * two passes. First, refuseFlagValues scans the raw arguments for values attached to plain flags.
 * Then GLib's parser reads a copy of them through a table whose flag entries write straight into a
 * ParseState, and whose value options go through callbacks that receive the same ParseState as the
 * group's data. The options are copied out only when both passes succeed, and what GLib leaves
 * unparsed becomes the launch command line. consoleUsage reuses the same table, plus an
 * exit-status table, to lay the help out in two columns.
 */
#include "app/console_options.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "app/console_text.h"
#include "system/glib_ptr.h"

namespace {

// What the option callbacks fill in; GLib hands it to them as the group's data.
struct ParseState {
  // gboolean rather than bool, because GLib writes a gboolean through the pointer that each
  // G_OPTION_ARG_NONE entry holds.
  gboolean help = FALSE;
  gboolean version = FALSE;
  gboolean unattended = FALSE;
  gboolean acceptLicense = FALSE;
  gboolean killRunning = FALSE;
  // Kept apart from path so that a run without --path can be told apart; an empty value never sets
  // it, since takePath refuses that.
  bool hasPath = false;
  std::string path;
  int retries = 0;
  std::string clickId;
  // A callback refused its value with a message of ours.
  bool ownError = false;
};

// Marks the failure as carrying the console's own wording, so parseConsoleOptions passes the
// message on instead of rewording it; returning FALSE makes GLib stop and fail the parse.
gboolean refuse(ParseState& state, GError** error, const std::string& message) {
  state.ownError = true;
  g_set_error_literal(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, message.c_str());
  return FALSE;
}

gboolean takePath(const char*, const char* value, gpointer data, GError** error) {
  ParseState& state = *static_cast<ParseState*>(data);
  // An empty folder, as in --path= or --path "", is refused rather than taken as no path at all.
  if (*value == '\0')
    return refuse(state, error, _("--path needs a folder"));
  state.hasPath = true;
  state.path = value;
  return TRUE;
}

gboolean takeRetries(const char*, const char* value, gpointer data, GError** error) {
  ParseState& state = *static_cast<ParseState*>(data);
  const std::string_view text(value);
  // errno is cleared first because strtol sets it only on failure. Only plain digits pass: "-1",
  // "+3" and " 5" fail the character check, a number too long for long fails through ERANGE, and
  // 101 and up fail the bound. Leading zeros are allowed, so "007" gives 7.
  errno = 0;
  const long number = std::strtol(value, nullptr, 10);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos ||
      errno != 0 || number > kMaxRetries)
    return refuse(
        state, error,
        console_text::format(_("--retries needs a whole number from 0 to %d"), kMaxRetries));
  state.retries = static_cast<int>(number);
  return TRUE;
}

// Any value is kept as given, an empty one included.
gboolean takeClickId(const char*, const char* value, gpointer data, GError**) {
  static_cast<ParseState*>(data)->clickId = value;
  return TRUE;
}

// The option table; the descriptions are the --help text's.
std::vector<GOptionEntry> optionEntries(ParseState& state) {
  // The flag entries point into `state`, so the table must be built from the same ParseState that
  // is handed to GLib as the group's data; the callback entries reach that state through the data
  // instead. No terminating entry is included.
  return {
      {"help", 'h', 0, G_OPTION_ARG_NONE, &state.help, N_("show this text and exit"), nullptr},
      {"version", 0, 0, G_OPTION_ARG_NONE, &state.version, N_("print the build label and exit"),
       nullptr},
      {"unattended", 0, 0, G_OPTION_ARG_NONE, &state.unattended,
       N_("run in the console, without the window"), nullptr},
      {"accept-license", 0, 0, G_OPTION_ARG_NONE, &state.acceptLicense,
       N_("accept the licence agreement (the console refuses to install\nwithout it)"), nullptr},
      {"path", 0, 0, G_OPTION_ARG_CALLBACK, reinterpret_cast<gpointer>(&takePath),
       N_("install into DIR (the product folder is appended as the folder\nchooser does: "
          "DIR/kvqcdrop/Korvane9/)"),
       "DIR"},
      {"kill-running", 0, 0, G_OPTION_ARG_NONE, &state.killRunning,
       N_("stop a running emulator instead of giving up"), nullptr},
      {"retries", 0, 0, G_OPTION_ARG_CALLBACK, reinterpret_cast<gpointer>(&takeRetries),
       N_("retry a failed download N more times (0 to 100, default 0)"), "N"},
      {"click-id", 0, 0, G_OPTION_ARG_CALLBACK, reinterpret_cast<gpointer>(&takeClickId),
       N_("the advertisement click id for the conversion report"), "ID"},
  };
}

// Compares every entry's long name as text, so it must only search entries that have one; the
// caller searches before the zeroed terminator is appended.
const GOptionEntry* findLong(const std::vector<GOptionEntry>& entries, std::string_view name) {
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [name](const GOptionEntry& e) { return name == e.long_name; });
  return found == entries.end() ? nullptr : &*found;
}

// GLib takes "--flag=value" as "--flag" and drops the value, so "--kill-running=no" would stop
// the emulator: refused before GLib sees it.
bool refuseFlagValues(const std::vector<std::string>& args,
                      const std::vector<GOptionEntry>& entries,
                      std::string& error) {
  // Pairs arguments the way GLib would. "--kill-running=no" is refused as "--kill-running takes no
  // value", while in "--path --unattended" the second word is skipped as the folder and never
  // checked. Unknown names and short options are left for GLib to report.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--")
      return true;
    if (arg.rfind("--", 0) != 0)
      continue;
    const std::size_t equals = arg.find('=');
    // The text between "--" and any '='; for "--retries=3" that is "retries".
    const std::string name =
        arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const GOptionEntry* entry = findLong(entries, name);
    if (entry == nullptr)
      continue;
    if (entry->arg == G_OPTION_ARG_NONE && equals != std::string::npos) {
      error = console_text::format(_("%s takes no value"), ("--" + name).c_str());
      return false;
    }
    // The next argument is this option's value, whatever it looks like.
    if (entry->arg != G_OPTION_ARG_NONE && equals == std::string::npos)
      ++i;
  }
  return true;
}

// The option GLib's message is about: GLib's own words may be in any language (its catalogue,
// not ours), but they quote the argument as given.
std::string namedOption(const std::vector<std::string>& args, const char* message) {
  // Keeps the longest matching argument, so a short argument such as "-" that also occurs inside
  // the quoted one does not win; the result is empty when the message quotes none.
  std::string named;
  for (const std::string& arg : args) {
    if (arg.size() > named.size() && arg.rfind('-', 0) == 0 &&
        std::strstr(message, arg.c_str()) != nullptr)
      named = arg;
  }
  return named;
}

}  // namespace

bool parseConsoleOptions(const std::vector<std::string>& args,
                         ConsoleOptions& options,
                         std::string& error) {
  ParseState state;
  std::vector<GOptionEntry> entries = optionEntries(state);
  // Must run before the terminator is appended, because findLong reads every entry's long name.
  if (!refuseFlagValues(args, entries, error))
    return false;
  // This zeroed entry is where g_option_group_add_entries stops reading the table.
  entries.push_back(GOptionEntry{});

  const utility::GOptionContextPtr context(g_option_context_new(nullptr));
  // The help text is ours: GLib's headings would come from GLib's catalogue, in whatever
  // language that has.
  g_option_context_set_help_enabled(context.get(), FALSE);
  // `state` becomes the data that every callback entry receives; no destroy function is given, so
  // the group never frees it. The context takes the group over once it is set as the main group.
  GOptionGroup* group = g_option_group_new("main", "", "", &state, nullptr);
  g_option_group_add_entries(group, entries.data());
  g_option_context_set_main_group(context.get(), group);

  // GLib removes what it parsed and frees it; what is left stays ours.
  gchar** raw = g_new0(gchar*, args.size() + 2);
  // GLib skips the first element as the program name, so a placeholder fills that slot; the array
  // has room for it, for every argument and for the null end that g_new0 leaves.
  raw[0] = g_strdup("program");
  for (std::size_t i = 0; i < args.size(); ++i)
    raw[i + 1] = g_strdup(args[i].c_str());
  utility::GErrorPtr parseError;
  const bool parsed =
      g_option_context_parse_strv(context.get(), &raw, utility::GErrorOut(parseError));
  const utility::GStrvPtr left(raw);
  if (!parsed) {
    // A refusal of ours is already in the console's words; GLib's own are said again in them.
    const std::string named = state.ownError ? "" : namedOption(args, parseError->message);
    // When the refusal is ours, or no argument can be found in GLib's words, the message is passed
    // on as it stands.
    if (named.empty())
      error = parseError->message;
    else if (g_error_matches(parseError.get(), G_OPTION_ERROR, G_OPTION_ERROR_UNKNOWN_OPTION))
      error = console_text::format(_("unknown option %s"), named.c_str());
    else if (g_error_matches(parseError.get(), G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE))
      error = console_text::format(_("%s needs a value"), named.c_str());
    else
      error = parseError->message;
    return false;
  }

  // Written only after a successful parse, so a failed parse leaves the caller's ConsoleOptions as
  // it was.
  options.help = state.help;
  options.version = state.version;
  options.unattended = state.unattended;
  options.acceptLicense = state.acceptLicense;
  options.killRunning = state.killRunning;
  options.hasPath = state.hasPath;
  options.path = state.path;
  options.retries = state.retries;
  options.clickId = state.clickId;
  // GLib leaves the "--" that ended the options in place when something after it starts with
  // '-'; before it, every such argument was an option.
  std::string launch;
  bool ended = false;
  // Starts after the placeholder, and only the first "--" is dropped: for "--unattended -- -x
  // name=a" the launch line is "-x name=a".
  for (gchar** arg = left.get() + 1; *arg != nullptr; ++arg) {
    if (!ended && std::string_view(*arg) == "--") {
      ended = true;
      continue;
    }
    if (!launch.empty())
      launch += ' ';
    launch += *arg;
  }
  options.launchCommandLine = launch;
  return true;
}

std::string consoleUsageHint(const std::string& programName) {
  return console_text::format(
      _("Run '%s --help' to see a full list of available command line options."),
      programName.c_str());
}

namespace {

struct ExitStatusLine {
  int status;
  const char* meaning;
};

// The meanings are only marked for translation here; consoleUsage passes each one through _() when
// it writes the list.
constexpr ExitStatusLine kExitStatusLines[] = {
    {0, N_("installed (or already installed) and the emulator started")},
    {2, N_("bad option")},
    {3, N_("the licence was not accepted (--accept-license)")},
    {4, N_("another installer is running; it was brought forward")},
    {5, N_("no network")},
    {6, N_("the emulator is running (use --kill-running)")},
    {7, N_("the install folder cannot be used")},
    {8, N_("less than 4096 MiB free in the install folder")},
    {9, N_("the download failed (the browser download address is printed)")},
    {10, N_("the downloaded installer could not be started")},
    {11, N_("the installer reported an error number")},
    {12, N_("the installer did not finish in time")},
    {13, N_("the system is 32-bit and the edition needs 64 bits")},
    {14, N_("interrupted (SIGINT or SIGTERM)")},
    {15, N_("the window was closed before the run ended")},
    {16, N_("the installer ended without installing the emulator")},
    {17, N_("installed, but the emulator could not be started")},
    {18, N_("the installer channel could not be made (see the message); nothing was started")},
    {19, N_("no trusted publisher to verify the package with; nothing was downloaded")},
    {20, N_("the emulator is installed and started, but a game package of the run was not\n"
            "installed (download, package or console tool failed; see the message)")},
};

// `text`'s lines after the first start at column `indent`.
std::string indented(const char* text, std::size_t indent) {
  // Each newline is followed by `indent` blanks and a final newline is added, so "a\nb" with
  // indent 6 gives "a\n      b\n".
  std::string result;
  for (const char* c = text; *c != '\0'; ++c) {
    result += *c;
    if (*c == '\n')
      result.append(indent, ' ');
  }
  return result + "\n";
}

std::string padded(std::string text, std::size_t width) {
  // Pads to `width` but always leaves at least one blank: a 10-character name at width 20 becomes
  // 20 characters, while a 25-character one becomes 26 and pushes its description past the column.
  text.resize(std::max(text.size() + 1, width), ' ');
  return text;
}

}  // namespace

std::string consoleUsage() {
  // Names start two cells in and are padded to 20, so descriptions begin at column 22, the same
  // column their continuation lines are indented to.
  constexpr std::size_t kNameColumn = 2;
  constexpr std::size_t kMeaningColumn = 22;
  // A scratch state used only to build the table; nothing writes through its pointers here.
  ParseState state;
  std::string text = _("usage: <installer> [options] [apkurl=URL|name=NAME|package=PACKAGE]");
  text += "\n\n";
  text +=
      _("Installs the Korvane emulator. The edition and the channel come from the program's "
        "own\nfile name (for example korvane9_406.run); arguments that are not options form "
        "the\nlaunch command line (a game package to bring along).");
  text += "\n\n";
  text += _("Options:");
  text += "\n";
  for (const GOptionEntry& entry : optionEntries(state)) {
    std::string names = entry.short_name != 0 ? std::string("-") + entry.short_name + ", " : "";
    names += std::string("--") + entry.long_name;
    if (entry.arg_description != nullptr)
      names += std::string(" ") + entry.arg_description;
    text += std::string(kNameColumn, ' ') + padded(names, kMeaningColumn - kNameColumn) +
            indented(_(entry.description), kMeaningColumn);
  }
  text += std::string(kNameColumn, ' ') + padded("--", kMeaningColumn - kNameColumn) +
          indented(_("end of options; the rest is launch command line"), kMeaningColumn);
  text += "\n";
  text += _("Exit status:");
  text += "\n";
  for (const ExitStatusLine& line : kExitStatusLines)
    text += console_text::format("%4d  ", line.status) + indented(_(line.meaning), 6);
  text += "\n";
  text +=
      _("Environment: KV_SETTINGS names the settings file (default: settings.ini beside the\n"
        "program); with DISPLAY set (and without --unattended) the installer opens its "
        "window.\nLC_ALL, LC_MESSAGES or LANG (the first one set) chooses the language: "
        "Chinese,\nor English when it names another language.");
  text += "\n";
  return text;
}
