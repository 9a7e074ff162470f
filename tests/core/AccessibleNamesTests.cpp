#include "QuillonixComputerUseMacOSCore/AccessibleNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quillonix::core {
namespace {

TEST(AccessibleNames, ToolkitTypeNamesAreToldFromNames) {
    const struct {
        const char* name;
        bool typeName;
    } cases[] = {
        {"GtkButton", true},  {"AdwGizmo", true},  {"GtkSourceView", true}, {"GtkBox2", true},
        {"QPushButton", true}, {"VteTerminal", true}, {"GdkSurface", true},
        // Words a person may well have chosen.
        {"QA", false},        {"Q", false},         {"GTK", false},         {"Adwaita", false},
        {"Gtk", false},       {"Qt", false},        {"QR Code", false},     {"Gtk Button", false},
        {"Save", false},      {"QWERTY", false},    {"", false},            {"GtkButton:", false},
        {"Ölfarbe", false},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(AccessibleNames::isToolkitTypeName(each.name), each.typeName) << each.name;
    }
}

TEST(AccessibleNames, AMnemonicLabelEchoedBeforeItsNameReadsAsTheName) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"_Save Save", "Save"},
        {"S_elect Select", "Select"},
        {"Save _As Save As", "Save As"},
        {"_Open… Open…", "Open…"},
        {"_Öffnen Öffnen", "Öffnen"},
        {"snake__case snake_case", "snake_case"},
        // Names that only look alike.
        {"Save", "Save"},
        {"_Save", "_Save"},
        {"file_name", "file_name"},
        {"Bora Bora", "Bora Bora"},
        {"_Save Open", "_Save Open"},
        {"_Save Save extra", "_Save Save extra"},
        {"_Save ", "_Save "},
        {"_ _", "_ _"},
        {"", ""},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(AccessibleNames::withoutMnemonicEcho(each.name), each.shown) << each.name;
    }
}

TEST(AccessibleNames, KeyBindingsAreToldFromActionNames) {
    const struct {
        const char* name;
        bool binding;
    } cases[] = {
        {"<Control>s", true},   {"<Primary><Shift>z", true}, {"Ctrl+S", true},  {"alt+shift+F4", true},
        {"Ctrl++", true},       {"Shift + Tab", true},       {"<Alt>", false},  {"<>s", false},
        {"press", false},       {"click", false},            {"show menu", false}, {"C++", false},
        {"Ctrl+", false},       {"+S", false},               {"Zoom+In", false}, {"", false},
        {"<b>bold</b>", false}, {"Ctrl+Page Down", false},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(AccessibleNames::isKeyBinding(each.name), each.binding) << each.name;
    }
}

// zenity's form: labels in a column before their fields, one row each.
TEST(AccessibleNames, ALabelBeforeOrAboveAFieldLabelsIt) {
    using Box = AccessibleNames::Box;
    const Box field{120, 50, 200, 30};
    const struct {
        const char* name;
        std::vector<Box> labels;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"none", {}, std::nullopt},
        {"the one on its line before it", {{20, 10, 80, 20}, {20, 55, 80, 20}, {20, 100, 80, 20}}, 1},
        {"the nearer of two before it", {{0, 55, 40, 20}, {60, 55, 50, 20}}, 1},
        {"one above it", {{120, 20, 60, 20}}, 0},
        {"before wins over above at the same gap", {{120, 20, 60, 20}, {40, 55, 70, 20}}, 1},
        {"the nearer above wins over a far one before", {{120, 28, 60, 20}, {0, 55, 20, 20}}, 0},
        {"after it is no label of it", {{330, 55, 80, 20}}, std::nullopt},
        {"below it is none either", {{120, 90, 80, 20}}, std::nullopt},
        {"too far before it", {{0, 55, 20, 20}, {-200, 55, 20, 20}}, 0},
        {"above, but beside its column", {{400, 20, 60, 20}}, std::nullopt},
        {"an empty box", {{20, 55, 0, 0}}, std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(AccessibleNames::besideLabel(field, each.labels), each.expected);
    }
}

} // namespace
} // namespace quillonix::core
