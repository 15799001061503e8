/*
 * Holds the HERO3-style settings as three static tables for video, capture and camera, each built
 * on first use by the setting() helper. Callers get references to the full tables, except from the
 * video() overload that takes a model id, which returns its own filtered copy.
 */
#include "catalog/Hero3Settings.h"

namespace zf {

namespace {

Hero3Setting setting(const char* code, const char* name,
                     std::initializer_list<std::pair<const char*, const char*>> options)
{
    Hero3Setting s{QString::fromUtf8(code), QString::fromUtf8(name), {}};
    for (const auto& [label, hex] : options) {
        // Options keep the order of the braces, which is the order they are displayed in.
        s.options.push_back({QString::fromUtf8(label), QString::fromUtf8(hex)});
    }
    return s;
}

} // namespace

const std::vector<Hero3Setting>& Hero3Settings::video()
{
    static const std::vector<Hero3Setting> table{
        setting("LO", "Looping video",
                {{"Off", "00"},
                 {"5 min", "01"},
                 {"20 min", "02"},
                 {"60 min", "03"},
                 {"120 min", "04"},
                 {"Max", "05"}}),
        setting("PT", "Protune", {{"Off", "00"}, {"On", "01"}}),
        setting(
            "WB", "White balance",
            {{"Auto", "00"}, {"3000K", "01"}, {"5500K", "02"}, {"6500K", "03"}, {"Cam RAW", "04"}}),
    };
    return table;
}

const std::vector<Hero3Setting>& Hero3Settings::capture()
{
    // Here the code is the number of seconds in hex, so 10 s is "0a", 30 s is "1e" and 60 s is
    // "3c"; only 0.5 s differs, with "00". In the other tables the codes just count up.
    static const std::vector<Hero3Setting> table{
        setting("TI", "Time-lapse interval",
                {{"0.5 s", "00"},
                 {"1 s", "01"},
                 {"2 s", "02"},
                 {"5 s", "05"},
                 {"10 s", "0a"},
                 {"30 s", "1e"},
                 {"60 s", "3c"}}),
        setting("EX", "Spot meter", {{"Off", "00"}, {"On", "01"}}),
    };
    return table;
}

const std::vector<Hero3Setting>& Hero3Settings::camera()
{
    static const std::vector<Hero3Setting> table{
        setting("UP", "Orientation", {{"Up", "00"}, {"Upside down", "01"}}),
        setting("BS", "Beeps", {{"Off", "00"}, {"70%", "01"}, {"100%", "02"}}),
        setting("LB", "Status lights", {{"Off", "00"}, {"2 lights", "01"}, {"4 lights", "02"}}),
        setting("AO", "Auto power off",
                {{"Never", "00"}, {"60 s", "01"}, {"120 s", "02"}, {"300 s", "03"}}),
    };
    return table;
}

std::vector<Hero3Setting> Hero3Settings::video(const QString& modelID)
{
    // Protune and white balance exist only on the Black models.
    const bool black = modelID.endsWith(QLatin1String("black"));
    std::vector<Hero3Setting> out;
    // Calls the overload without arguments, so this is no recursion. "hero3-silver" keeps only LO,
    // while "hero3plus-black" keeps LO, PT and WB in table order.
    for (const Hero3Setting& s : video()) {
        if (!black && (s.code == QLatin1String("PT") || s.code == QLatin1String("WB"))) {
            continue;
        }
        out.push_back(s);
    }
    return out;
}

} // namespace zf
