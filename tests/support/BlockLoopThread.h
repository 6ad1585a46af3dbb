#pragma once

#include "support/ProcessorBlockTestSupport.h"

#include <atomic>
#include <functional>
#include <thread>

namespace velkora
{

// The block loop on a thread of its own, called the way the plug-in client calls it (inside the callback
// lock, skipped while processing is suspended), from construction until stop() or destruction. Before
// each block, prepare may change the buffer's size and fill the MIDI (which is cleared first); after each
// block the play head moves on by the block.
class BlockLoopThread
{
public:
    using Prepare = std::function<void(juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

    BlockLoopThread(PluginProcessor& processor, TestPlayHead& playHead, int blockSize, Prepare prepare = {})
        : thread(
              [this, &processor, &playHead, blockSize, prepare = std::move(prepare)]
              {
                  juce::AudioBuffer<float> buffer(2, blockSize);
                  juce::MidiBuffer midi;
                  while (!stopped.load())
                  {
                      midi.clear();
                      if (prepare)
                          prepare(buffer, midi);
                      {
                          const juce::ScopedLock lock(processor.getCallbackLock());
                          if (!processor.isSuspended())
                              processor.processBlock(buffer, midi);
                      }
                      playHead.frame += buffer.getNumSamples();
                      blocks.fetch_add(1);
                  }
              })
    {
    }

    ~BlockLoopThread() { stop(); }

    BlockLoopThread(const BlockLoopThread&) = delete;
    BlockLoopThread& operator=(const BlockLoopThread&) = delete;

    void stop()
    {
        stopped = true;
        if (thread.joinable())
            thread.join();
    }

    long blockCount() const noexcept { return blocks.load(); }

private:
    std::atomic<bool> stopped{false};
    std::atomic<long> blocks{0};
    std::thread thread;
};

} // namespace velkora
