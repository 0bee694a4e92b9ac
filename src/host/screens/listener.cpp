// The listener's settings as the screens name them.
#include "host/screens/listener.h"
#include <cstdio>

// Formats each setting that differs from its default into one shared buffer, which `add` appends
// to the text, with the separator before all but the first.
std::string listener_text(const listener_settings& l, const std::string& separator) {
    std::string text;
    char item[32];
    auto add = [&] {
        if (!text.empty()) text += separator;
        text += item;
    };
    if (l.speed_per_mille != 1000) {
        // Per mille as percent, with a decimal only where needed: 905 gives 90.5%, 900 gives 90%.
        if (l.speed_per_mille % 10)
            std::snprintf(item, sizeof item, "speed %d.%d%%", l.speed_per_mille / 10,
                          l.speed_per_mille % 10);
        else
            std::snprintf(item, sizeof item, "speed %d%%", l.speed_per_mille / 10);
        add();
    }
    if (l.transpose != 0) {
        std::snprintf(item, sizeof item, "transpose %+d", l.transpose);
        add();
    }
    // Volume 0 is a setting and is shown; only a negative one is left out.
    if (l.volume_percent >= 0) {
        std::snprintf(item, sizeof item, "volume %d%%", l.volume_percent);
        add();
    }
    return text;
}
