#include "platform/simulated/DemoDesktop.h"

namespace quillonix::platform::simulated {

std::string_view demoDesktopFile() {
    static constexpr std::string_view text = R"json({
  "name": "demo",
  "screens": [
    {"frame": [0, 0, 1512, 982], "visibleFrame": [0, 33, 1512, 949], "backingScale": 2, "displayNumber": 1},
    {"frame": [1512, 0, 1920, 1080], "visibleFrame": [1512, 25, 1920, 1055], "backingScale": 1, "displayNumber": 2}
  ],
  "applications": [
    {
      "name": "Notes", "bundleId": "com.example.notes", "pid": 41001,
      "focusedElement": "notes.body",
      "windows": [
        {
          "id": "notes.main", "number": 4101, "title": "Shopping", "bounds": [80, 60, 900, 640],
          "children": [
            {"id": "notes.title", "role": "AXTextField", "roleDescription": "text field", "description": "Title",
             "value": "Shopping", "frame": [220, 40, 400, 28]},
            {"id": "notes.body", "role": "AXTextArea", "roleDescription": "text entry area", "description": "Body",
             "value": "Milk\nEggs", "frame": [220, 80, 660, 420]},
            {"id": "notes.done", "role": "AXCheckBox", "roleDescription": "check box", "title": "Done", "value": 0,
             "frame": [220, 520, 80, 20], "actions": ["AXPress"]},
            {"id": "notes.save", "role": "AXButton", "roleDescription": "button", "title": "Save",
             "frame": [780, 580, 90, 32],
             "actions": [{"name": "AXPress", "effects": [{"set": {"element": "notes.status", "attribute": "AXValue", "value": "Saved"}}]}]},
            {"id": "notes.status", "role": "AXStaticText", "roleDescription": "text", "value": "Not saved",
             "frame": [600, 586, 160, 20]}
          ]
        }
      ]
    },
    {
      "name": "Browser", "bundleId": "com.google.Chrome", "pid": 41002,
      "windows": [
        {
          "id": "browser.main", "number": 4201, "title": "Example Domain", "bounds": [200, 100, 1200, 800],
          "children": [
            {"id": "browser.link", "role": "AXLink", "roleDescription": "link", "title": "More information...",
             "attributes": {"AXURL": {"url": "https://www.iana.org/domains/example"}},
             "frame": [40, 200, 160, 20], "actions": ["AXPress"]}
          ]
        }
      ]
    },
    {
      "name": "Bitwarden", "bundleId": "com.bitwarden.desktop", "pid": 41003,
      "windows": [
        {"id": "vault.main", "number": 4301, "title": "Bitwarden", "bounds": [300, 200, 700, 500]}
      ]
    },
    {
      "name": "Sync Agent", "bundleId": "com.example.syncagent", "pid": 41004, "activationPolicy": "prohibited"
    }
  ],
  "frontmost": 41001,
  "pasteboard": [[{"type": "public.utf8-plain-text", "text": "hello from the demo pasteboard"}]]
})json";
    return text;
}

} // namespace quillonix::platform::simulated
