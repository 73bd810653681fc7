/*
 * Shortens and checks the table of waits, and reads the environment switch that asks for
 * shortening. A program takes the switch with TestWaitScaleFromEnvironment and hands the result to
 * UnitTimingsFor, which builds either the full table or a scaled copy. Scaling and the check for
 * full length walk the waits through one shared list. No state is kept between calls: each table
 * is a value, and scaling leaves its source untouched.
 */
#include "serial/UnitTimings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
// Every wait of the table, for what is done to all of them alike.
template <typename Table, typename Visit>
void ForEachWait(Table& table, Visit visit)
{
    // A wait added to UnitTimings must be added here too, or ScaledForTests would leave it at full
    // length and Full would not compare it.
    for (auto member : {&UnitTimings::openSettle, &UnitTimings::detectionBreak, &UnitTimings::beforeModelQuery,
                        &UnitTimings::modelAnswer, &UnitTimings::powerOn, &UnitTimings::query,
                        &UnitTimings::upgradeConfirmation, &UnitTimings::programDelay, &UnitTimings::announcement,
                        &UnitTimings::resetBreak, &UnitTimings::resetPause, &UnitTimings::mainBlockAck,
                        &UnitTimings::mainChecksum, &UnitTimings::mainAnnouncement,
                        &UnitTimings::earlierFamilyModel, &UnitTimings::unitStart, &UnitTimings::afterRestore,
                        &UnitTimings::recoverySettle, &UnitTimings::bootAdjustGap, &UnitTimings::bootSet9600Settle,
                        &UnitTimings::bootReply, &UnitTimings::firstStageStart, &UnitTimings::dspReady,
                        &UnitTimings::gx40ProgramMode, &UnitTimings::videoBlockAck, &UnitTimings::gx40Checksum,
                        &UnitTimings::gx40bSectorChecksum, &UnitTimings::gx40bProgramMode, &UnitTimings::settingsQuiet,
                        &UnitTimings::settingsSettled, &UnitTimings::settingsEcho,
                        &UnitTimings::retrievalBackstop})
        visit(table.*member);
}
} // namespace

UnitWait UnitWait::Scaled(double factor) const
{
    UnitWait scaled = *this;
    const double shortened = std::ceil(ms * factor);
    // The floor is applied first and the full value last, so a floor above the value cannot
    // lengthen a wait. powerOn (10100, floor 250) becomes 5050 at 0.5; at 0.01 the product 101 is
    // raised to 250.
    scaled.ms = std::min(ms, std::max(testFloorMs, static_cast<unsigned>(shortened)));
    return scaled;
}

UnitTimings UnitTimings::ScaledForTests(double factor) const
{
    UnitTimings scaled = *this;
    // Negating the range test also catches NaN, which fails both comparisons; the table then comes
    // back unscaled.
    if (!(factor > 0.0 && factor <= 1.0))
        return scaled;
    ForEachWait(scaled, [factor](UnitWait& wait) { wait = wait.Scaled(factor); });
    scaled.shortenedBy = shortenedBy * factor;
    return scaled;
}

bool UnitTimings::Full() const
{
    // The same members of both tables, in the same order.
    std::vector<unsigned> mine;
    std::vector<unsigned> full;
    const UnitTimings fullTable;
    ForEachWait(*this, [&mine](const UnitWait& wait) { mine.push_back(wait.ms); });
    ForEachWait(fullTable, [&full](const UnitWait& wait) { full.push_back(wait.ms); });
    // Equal waits are not enough: at 0.99999 powerOn rounds back up to 10100, yet Derived would
    // still scale by that factor.
    return mine == full && shortenedBy == 1.0;
}

std::optional<double> ParseTestWaitScale(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double factor = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "0.5x" leaves end short of the text
    // and is refused.
    if (end != text.c_str() + text.size() || !(factor > 0.0 && factor <= 1.0))
        return std::nullopt;
    return factor;
}

TestWaitScale TestWaitScaleFromEnvironment()
{
    TestWaitScale scale;
    const char* text = std::getenv(TEST_WAIT_SCALE_VARIABLE);
    if (text == nullptr)
        return scale;
    // Set before the value is judged, so a caller can tell a refused switch from an absent one.
    scale.set = true;
#ifdef K3XX_TEST_SEAMS
    const std::optional<double> factor = ParseTestWaitScale(text);
    if (!factor)
    {
        scale.refusal = std::string(TEST_WAIT_SCALE_VARIABLE) + " takes a factor above 0 and at most 1";
        return scale;
    }
    scale.accepted = true;
    scale.factor = *factor;
#else
    scale.refusal = std::string(TEST_WAIT_SCALE_VARIABLE) +
                    " shortens the waits the unit needs and is for the tests only; this build does not take it";
#endif
    return scale;
}

UnitTimings UnitTimingsFor(const TestWaitScale& scale)
{
    return scale.accepted ? UnitTimings{}.ScaledForTests(scale.factor) : UnitTimings{};
}
