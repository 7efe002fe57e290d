// Writes the program's resource header and resource script beside the program:
// the header as res/ui/resource.h holds it, and a script in resource-compiler
// syntax of every dialog template of res/ui that the header names, its controls
// in template order with their identifier names. The layout edit mode reads both
// to name dialogs and controls in editmode.ini.
//
// usage: qor_rcgen resource.h OUTPUT_FOLDER TEMPLATE.rc...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Splits a template line into words; a double-quoted part stays one word (with its quotes).
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    // `any` is set once the current word has a character, so a run of blanks adds no empty words,
    // while "" still counts as a word of two quotes.
    bool quoted = false, any = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            cur += c;
            any = true;
            continue;
        }
        // Inside quotes a backslash takes the next character with it, so \" does not end the
        // quoted part.
        if (quoted && c == '\\' && i + 1 < line.size()) {
            cur += c;
            cur += line[++i];
            continue;
        }
        // The files are read in binary, so a CRLF line still ends in \r, which has to count as a
        // blank.
        if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
            continue;
        }
        cur += c;
        any = true;
    }
    if (any) out.push_back(cur);
    return out;
}

std::string Upper(std::string s) {
    // toupper is undefined for negative values, hence the cast to unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qor_rcgen resource.h OUTPUT_FOLDER TEMPLATE.rc...\n");
        return 2;
    }
    std::ifstream header(argv[1], std::ios::binary);
    if (!header) {
        std::fprintf(stderr, "rcgen: %s: cannot be read\n", argv[1]);
        return 1;
    }
    // The header is kept whole, so the bytes that are parsed here are also the bytes saved at the
    // end.
    std::stringstream headerText;
    headerText << header.rdbuf();
    // Dialogs and controls have separate maps because the same number may name one of each.
    // emplace keeps the first name given to a number.
    std::map<int, std::string> dialogNames, controlNames;
    std::istringstream lines(headerText.str());
    std::string line;
    while (std::getline(lines, line)) {
        char name[512];
        int value = 0;
        // %511s leaves room for the terminator in name, and %i accepts decimal, hex and octal.
        // Defines without a number, or with 0, are skipped.
        if (std::sscanf(line.c_str(), "#define %511s %i", name, &value) != 2 || !value) continue;
        (std::strncmp(name, "IDD_", 4) == 0 ? dialogNames : controlNames).emplace(value, name);
    }
    const std::string out = std::string(argv[2]) + "/";
    std::ostringstream script;
    script << "// The program's dialog templates, written from res/ui at build time.\r\n#include \"resource.h\"\r\n";
    for (int i = 3; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "rcgen: %s: cannot be read\n", argv[i]);
            return 1;
        }
        // Reset for each template, so a dialog left without END does not run on into the next
        // file.
        bool inDialog = false;
        while (std::getline(in, line)) {
            std::vector<std::string> w = Words(line);
            if (w.empty() || w[0][0] == '#') continue;
            if (!inDialog) {
                // A dialog line has seven words: keyword, number, quoted caption and four
                // coordinates.
                if (Upper(w[0]) != "DIALOG" || w.size() < 7) continue;
                auto named = dialogNames.find(std::atoi(w[1].c_str()));
                // inDialog stays false for a number without a name, so the control lines of that
                // dialog are passed over too.
                if (named == dialogNames.end()) continue;
                inDialog = true;
                script << "\r\n" << named->second << " DIALOGEX " << w[3] << ", " << w[4] << ", " << w[5] << ", " << w[6]
                       << "\r\nCAPTION " << w[2] << "\r\nBEGIN\r\n";
                continue;
            }
            if (Upper(w[0]) == "END") {
                script << "END\r\n";
                inDialog = false;
                continue;
            }
            // A control line is class, number, text and four coordinates; shorter lines are
            // dropped.
            if (w.size() < 7 || Upper(w[0]) == "FONT") continue;
            const int id = std::atoi(w[1].c_str());
            auto named = controlNames.find(id);
            // The header's name wins; without one, -1 becomes IDC_STATIC and another number is
            // written as it stands. So BUTTON 7 "Go" 1 2 30 14, with 7 unnamed, gives CONTROL
            // "Go",7,"BUTTON",0,1,2,30,14.
            const std::string ident = named != controlNames.end() ? named->second : (id == -1 ? "IDC_STATIC" : w[1]);
            script << "    CONTROL " << w[2] << "," << ident << ",\"" << w[0] << "\",0," << w[3] << "," << w[4] << ","
                   << w[5] << "," << w[6] << "\r\n";
        }
    }
    // Writing to a .tmp file and renaming it keeps a half-written file from taking the final name.
    auto save = [&](const std::string& name, const std::string& text) {
        std::ofstream f(out + name + ".tmp", std::ios::binary);
        f << text;
        // Closing flushes the buffer, so the test of f below also sees a write that fails only
        // then.
        f.close();
        return f && std::rename((out + name + ".tmp").c_str(), (out + name).c_str()) == 0;
    };
    if (!save("resource.h", headerText.str()) || !save("Qor8_E.rc", script.str())) {
        std::fprintf(stderr, "rcgen: %s: cannot be written\n", out.c_str());
        return 1;
    }
    return 0;
}
