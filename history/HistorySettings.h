#pragma once
namespace korvane {
// QSettings key (bool, default false): alert (sound and popup) only when the figures of a capture changed.
inline constexpr char AlertOnlyOnChangeSetting[] = "history/alertOnlyOnChange";
}
