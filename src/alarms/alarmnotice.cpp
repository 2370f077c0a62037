/*
 * Gives each notice state the lower-case name used in mail subjects and in the step labels of
 * grouped mails.
 */
#include "alarmnotice.h"

namespace kestrin {

QString noticeStateName(AlarmNotice::State state)
{
    switch (state) {
    case AlarmNotice::State::Raised:
        return QStringLiteral("raised");
    case AlarmNotice::State::Cleared:
        return QStringLiteral("cleared");
    case AlarmNotice::State::Acknowledged:
        return QStringLiteral("acknowledged");
    case AlarmNotice::State::Reminded:
        return QStringLiteral("reminded");
    case AlarmNotice::State::Escalated:
        return QStringLiteral("escalated");
    case AlarmNotice::State::Test:
        return QStringLiteral("test");
    }
    // Only a value outside the six states gets the empty name.
    return {};
}

} // namespace kestrin
