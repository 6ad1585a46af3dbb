#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>
#include <thread>
#include <vector>

namespace velkora
{

// Listens to a processor and every one of its parameters as a host does and records each report with
// the thread it came on and when, so tests check what a child reported, in what order, and where.
class HostReportLog final : private juce::AudioProcessorParameter::Listener,
                            private juce::AudioProcessorListener
{
public:
    enum class Kind
    {
        value,
        gestureBegin,
        gestureEnd,
        processorChange,
    };

    struct Report
    {
        Kind kind = Kind::value;
        int index = -1; // the parameter's position; -1 for processor changes
        float value = 0.0f;
        juce::AudioProcessorListener::ChangeDetails details;
        std::thread::id thread;
        double timeMs = 0.0;
    };

    explicit HostReportLog(juce::AudioProcessor& processorToWatch);
    ~HostReportLog() override;
    HostReportLog(const HostReportLog&) = delete;
    HostReportLog& operator=(const HostReportLog&) = delete;

    std::vector<Report> reports() const;
    void clear();

private:
    void parameterValueChanged(int index, float value) override;
    void parameterGestureChanged(int index, bool starting) override;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override;
    void add(Report report);

    juce::AudioProcessor& processor;
    mutable std::mutex mutex;
    std::vector<Report> log;
};

} // namespace velkora
