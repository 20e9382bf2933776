// Fuzzes the default-folder template against an environment that answers anything its
// contract allows: a missing variable, a value, a value too long for the buffer (with the
// buffer left scribbled over, as the system may leave it), or a value with no code page 936
// form; the same for the current directory. The result must be exactly what a plain string
// model of the template rule gives, or empty with the model's reason.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "startup/run_mode.h"

using namespace velora;
using velora::fuzz::InputReader;
using velora::fuzz::UpToNul;

namespace {

enum class Answer { Missing, Value, NotRepresentable, TooLong };

struct Reply {
    Answer answer = Answer::Missing;
    bool tooLongAsSize = false;  // "does not fit" as exactly `size` rather than length + 1
    std::string text;

    size_t Give(char* out, size_t size) const {
        switch (answer) {
            case Answer::Missing:
                return 0;
            case Answer::NotRepresentable:
                std::memset(out, 'N', size);
                return FolderEnvironment::kNotRepresentable;
            case Answer::TooLong:
                std::memset(out, 'L', size);
                return tooLongAsSize ? size : size + text.size() + 1;
            case Answer::Value:
                break;
        }
        if (text.empty())
            return 0;
        if (text.size() >= size) {
            std::memset(out, 'L', size);
            return tooLongAsSize ? size : text.size() + 1;
        }
        std::memcpy(out, text.c_str(), text.size() + 1);
        return text.size();
    }
};

class ScriptedEnvironment : public FolderEnvironment {
public:
    Reply variable, currentDir;
    std::string askedName;
    int variableCalls = 0, currentDirCalls = 0;

    size_t GetVariable(const char* name, char* value, size_t size) override {
        ++variableCalls;
        askedName = name;
        return variable.Give(value, size);
    }
    size_t GetCurrentDir(char* dir, size_t size) override {
        ++currentDirCalls;
        return currentDir.Give(dir, size);
    }
};

// Code page 936: whether `text` ends with a "\" that is a separator of its own, not the second
// byte of a double-byte character.
bool EndsWithSeparator(const std::string& text) {
    bool trail = false;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (i + 1 == text.size())
            return c == '\\' && !trail;
        trail = !trail && c >= 0x81 && c <= 0xFE;
    }
    return false;
}

struct Expected {
    FolderResult result = FolderResult::Ok;
    std::string folder;
    bool asksVariable = false;
    std::string name;
    bool asksCurrentDir = false;
};

// Joins a value the environment gave with the text below it, or reports why not.
bool JoinBelow(const Reply& reply, const std::string& below, Expected* expected, std::string* out) {
    if (reply.answer == Answer::NotRepresentable) {
        expected->result = FolderResult::NotRepresentable;
        return false;
    }
    if (reply.answer == Answer::TooLong || reply.text.size() >= 260) {
        expected->result = FolderResult::TooLong;
        return false;
    }
    *out = reply.text + (EndsWithSeparator(reply.text) ? "" : "\\") + below;
    if (out->size() > 259) {
        expected->result = FolderResult::TooLong;
        return false;
    }
    return true;
}

Expected Model(const std::string& templateBytes, const ScriptedEnvironment& env) {
    Expected expected;
    std::string folder = UpToNul(templateBytes.substr(0, 259));
    for (char& c : folder) {
        if (c == '/')
            c = '\\';
    }
    size_t close = folder.empty() || folder[0] != '{' ? std::string::npos : folder.find('}', 1);
    if (close != std::string::npos) {
        expected.asksVariable = true;
        expected.name = folder.substr(1, close - 1);
        // The brace and the one byte after it (the separator) are not part of the rest.
        std::string rest = folder.substr(std::min(close + 2, folder.size()));
        const Reply& value = env.variable;
        bool missing = value.answer == Answer::Missing || (value.answer == Answer::Value && value.text.empty());
        if (missing)
            folder = "C:\\program files\\velora";
        else if (!JoinBelow(value, rest, &expected, &folder))
            return expected;
    }
    if (folder.size() < 2 || folder[1] != ':') {
        expected.asksCurrentDir = true;
        const Reply& cwd = env.currentDir;
        if (cwd.answer == Answer::Missing || (cwd.answer == Answer::Value && cwd.text.empty())) {
            expected.result = FolderResult::NoCurrentDirectory;
            return expected;
        }
        std::string joined;
        if (!JoinBelow(cwd, folder, &expected, &joined))
            return expected;
        folder = joined;
    }
    expected.folder = folder;
    return expected;
}

Reply ReadReply(uint8_t control, const std::string& text) {
    Reply reply;
    reply.answer = static_cast<Answer>(control & 3);
    reply.tooLongAsSize = control & 4;
    reply.text = UpToNul(text);
    return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A control byte (three bits for the variable, three for the current directory), then
    // three texts separated by 0xFF: the template, the variable's value, the current directory.
    InputReader input(data, size);
    uint8_t control = input.Byte();
    std::string templateBytes = input.Text(0xFF);
    ScriptedEnvironment env;
    env.variable = ReadReply(control, input.Text(0xFF));
    env.currentDir = ReadReply(control >> 3, input.Rest());

    // The template fills the whole buffer as it comes, terminated or not.
    char dir[kPathBytes];
    std::memset(dir, 0, sizeof dir);
    std::memcpy(dir, templateBytes.data(), std::min(templateBytes.size(), sizeof dir));
    Expected expected = Model(std::string(dir, sizeof dir), env);

    FolderResult result = ResolveDefaultFolder(dir, env);
    FUZZ_CHECK(result == expected.result);
    FUZZ_CHECK(dir[kPathBytes - 1] == 0);
    if (result == FolderResult::Ok) {
        FUZZ_CHECK(std::string(dir) == expected.folder);
        FUZZ_CHECK(!expected.folder.empty());
    } else {
        // Refused, never cut short: nothing of the template or a value is left behind.
        for (char c : dir)
            FUZZ_CHECK(c == 0);
    }
    FUZZ_CHECK(env.variableCalls == (expected.asksVariable ? 1 : 0));
    FUZZ_CHECK(!expected.asksVariable || env.askedName == expected.name);
    FUZZ_CHECK(env.currentDirCalls == (expected.asksCurrentDir ? 1 : 0));
    return 0;
}
