/*
 * Turns the listener callbacks of a processor and its parameters into one mutex-guarded log: each
 * callback fills in what it knows, and add completes the report with thread and time.
 */
#include "support/HostReportLog.h"

namespace velkora
{

HostReportLog::HostReportLog(juce::AudioProcessor& processorToWatch) : processor(processorToWatch)
{
    processor.addListener(this);
    for (auto* parameter : processor.getParameters())
        parameter->addListener(this);
}

HostReportLog::~HostReportLog()
{
    // Walks the processor's parameters again, so the processor must outlive this log.
    for (auto* parameter : processor.getParameters())
        parameter->removeListener(this);
    processor.removeListener(this);
}

std::vector<HostReportLog::Report> HostReportLog::reports() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    // The copy is made under the lock, so later reports don't alter it.
    return log;
}

void HostReportLog::clear()
{
    const std::lock_guard<std::mutex> lock(mutex);
    log.clear();
}

void HostReportLog::parameterValueChanged(int index, float value)
{
    add({Kind::value, index, value, {}, {}, 0.0});
}

void HostReportLog::parameterGestureChanged(int index, bool starting)
{
    add({starting ? Kind::gestureBegin : Kind::gestureEnd, index, 0.0f, {}, {}, 0.0});
}

void HostReportLog::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details)
{
    add({Kind::processorChange, -1, 0.0f, details, {}, 0.0});
}

void HostReportLog::add(Report report)
{
    report.thread = std::this_thread::get_id();
    report.timeMs = juce::Time::getMillisecondCounterHiRes();
    // Time is taken before the lock, so reports racing from two threads can be logged out of
    // timeMs order.
    const std::lock_guard<std::mutex> lock(mutex);
    log.push_back(report);
}

} // namespace velkora
