/*
 * Turns the tokens after the program name into a map of switches and bare words. The help and
 * version checks each parse the tokens into a fresh map and only look up keys in it, so both
 * follow the same switch rules as the settings. UsageText returns the fixed help text.
 */
#include "shell/CommandLine.h"

namespace {

// Only a leading "-" opens a switch, so "-" alone opens one with an empty name, and "-5" opens one
// named "5".
bool OpensSwitch(const std::string& token) { return !token.empty() && token.front() == '-'; }

} // namespace

// Worked example: {"a", "-s", "-p", "b"} gives "0"="a", "s"="" and "p"="b", because a word right
// after a switch is taken as its value, not as a bare word. Entries already in out stay unless the
// same key comes again.
void ParseCommandLine(const std::vector<std::string>& tokens, CommandLineMap& out) {
    int bareWords = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        std::string key;
        if (OpensSwitch(token)) {
            key = token.substr(1);
            if (i + 1 == tokens.size() || OpensSwitch(tokens[i + 1])) {
                // This creates the entry with an empty value, or empties a value that an earlier
                // switch of the same name gave.
                out[key].clear();
                continue;
            }
            // Steps onto the value token, so the store below writes the value and the loop goes on
            // past it.
            ++i;
        } else {
            // Bare words are numbered only among themselves, so switches between them leave no
            // gaps in "0", "1", ...
            key = std::to_string(bareWords++);
        }
        out[key] = tokens[i];
    }
}

bool IsHelpRequest(const std::vector<std::string>& tokens) {
    CommandLineMap arguments;
    ParseCommandLine(tokens, arguments);
    // ParseCommandLine strips only one dash, so "--help" arrives as key "-help". "-h" still counts
    // when it takes the next token as its value.
    return arguments.count("h") != 0 || arguments.count("-help") != 0;
}

bool IsVersionRequest(const std::vector<std::string>& tokens) {
    CommandLineMap arguments;
    ParseCommandLine(tokens, arguments);
    // Only "--version" gives the key "-version"; a single-dash "-version" gives "version" and does
    // not count.
    return arguments.count("-version") != 0;
}

// The adjacent literals join into one string, and every line of it ends with a line feed, the last
// one too.
std::string UsageText() {
    return "Usage: orvante [-gamedir DIR] [-fsr | -fgr] [-s | -p] [ARGUMENT...]\n"
           "       orvante -h | --help | --version\n"
           "\n"
           "Plays the game in DIR, or else in the folder that holds the program. The game's\n"
           "system.ini (section [WINDOWS]) and boot script (BOOT=, main.iet by default) are\n"
           "files of that folder or entries of its pack: the pack named after the program\n"
           "(orvante.pfs), else root.pfs, else one appended to the program.\n"
           "\n"
           "  -gamedir DIR  the game's folder, absolute or relative to the current folder\n"
           "  -fsr          draw with the software renderer\n"
           "  -fgr          draw with OpenGL, even where it draws in software (by default a\n"
           "                machine without a GPU gets the software renderer)\n"
           "  -s, -p        for a game with SCREEN_SAVER=1: -s runs it as a screen saver,\n"
           "                -p ends at once; without either it shows its SCREEN_SAVER_TITLE\n"
           "                and ends\n"
           "  -h, --help    print this text and end\n"
           "  --version     print the program's version and end\n"
           "Every other switch (-NAME [VALUE]) and word is kept for the game's scripts.\n"
           "\n"
           "Saves go to the game's folder, or to the one that SAVEPATH in system.ini names:\n"
           "inside the game's folder, or with SAVEPATH_CSIDL=N inside one of the user's\n"
           "folders (5: $XDG_DOCUMENTS_DIR, 26 or 28: $XDG_DATA_HOME, 40: $HOME, ...).\n"
           "Without SAVEPATH, a game folder that cannot be written saves in\n"
           "$XDG_DATA_HOME/orvante/GAME-HASH (GAME: the game folder's name; HASH: twelve\n"
           "hexadecimal digits of the SHA-1 of its path).\n"
           "\n"
           "Environment:\n"
           "  ORVANTE_PACK_INDEX_KEY  40 hexadecimal digits: the key of packs whose index is\n"
           "                          scrambled (pack versions 3, 5, 7 and 9)\n"
           "  SDL_VIDEODRIVER         SDL's video driver; \"dummy\" runs without a window\n"
           "  SDL_AUDIODRIVER         SDL's audio driver; \"dummy\" runs without sound\n"
           "  LIBGL_ALWAYS_SOFTWARE   1: take the machine for one without a GPU\n"
           "  HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME\n"
           "                          the user's folders that SAVEPATH_CSIDL names (the\n"
           "                          documents folder and the like as the file\n"
           "                          $XDG_CONFIG_HOME/user-dirs.dirs names them)\n"
           "  XDG_RUNTIME_DIR         where the lock of PREVENT_MULTIPLE_PROCESS is kept\n"
           "\n"
           "Signals: SIGTERM, SIGINT and SIGHUP ask the game to end, as closing its window\n"
           "does (it saves, then exits); if its script or Lua has not let it end 5 seconds\n"
           "later, it ends anyway, unsaved. Signals that come within a second of the first\n"
           "are that one request, whatever their kind: a closed terminal, a session's end, a\n"
           "launcher that passes a signal on and timeout send several. A SIGTERM or SIGINT\n"
           "that comes later ends the game at once; a later SIGHUP does nothing. One that\n"
           "was ignored at start stays ignored (nohup). SIGQUIT ends it at once, unsaved.\n"
           "While Lua waits in os.execute, SIGINT and SIGQUIT go to the program alone; a\n"
           "signal to the game alone lets it wait for such a program up to the 5 seconds.\n"
           "\n"
           "Exit status: 0 when the game ends (its script ends, it exits, or its window is\n"
           "closed), 1 when it cannot start, 2 when a request to end it (SIGTERM, SIGINT,\n"
           "SIGHUP, closing the window) did not end it within 5 seconds (of the signal, or\n"
           "of when the game saw its window closed: a call that runs then hides the close\n"
           "until it returns), or a SIGTERM or SIGINT a second or more after the first\n"
           "signal ended it at once.\n";
}
