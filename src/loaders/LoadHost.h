// What the wire work asks of the front end that runs it: one progress bar with weighted
// segments, the message above it, the user's decisions after a failed load, and whether to stop.
// The wizard's loader steps implement it with their page and message boxes; a terminal front end
// implements it with its own output and options. No window type appears here, so the loaders run
// and are tested without a display. Every call comes from the thread that runs the load.
#pragma once

#include <wx/string.h>

#include <cstddef>

// What the user wants after a module failed to load.
enum class RetryChoice
{
    Retry,     // try the same module again
    Skip,      // go on with the next module
    Terminate  // load nothing more; go to the summary
};

class CLoadHost
{
public:
    virtual ~CLoadHost() = default;

    // The text above the bar (already translated by the caller where it is shown to the user).
    virtual void SetMessage(const wxString& text) = 0;
    // The bar: weights are the shares of the whole bar (adding up to 1); segment 0 becomes current.
    // A load that never calls this has one segment.
    virtual void SetSegments(const double* weights, int count) = 0;
    virtual void SetSegment(int index) = 0;
    // Percent (0 to 100) of the current segment; negative fills the whole bar.
    virtual void SetProgress(int percent) = 0;
    // Moves the bar to percent of the current segment over the given time, by itself: for a
    // phase that the unit does not report on (the DSP board programming its flash).
    virtual void StartProgress(int percent, int milliseconds) = 0;
    // Image bytes handed to the port: from the first one on, the unit may have begun to take the
    // image (a main load's flash erased).
    virtual void BytesHandedOver(size_t count) { (void)count; }
    // Image bytes that have left the PC, as the line carries them, for a transfer rate (the bar
    // follows the line as well); the wizard does not show it.
    virtual void BytesSent(size_t count) { (void)count; }

    // What went wrong in the load, as the one log line that says it ("block 41: refused",
    // "checksum from unit 5DF9133B, expected 5D06133B"); the question after the failed load
    // shows the latest. Called as it is logged.
    virtual void NoteFailure(const wxString& line) { (void)line; }
    // A load of moduleName failed; the user's choice. The caller logs it.
    virtual RetryChoice AskRetry(const wxString& moduleName) = 0;
    // The main firmware failed to load: true once the user has switched the unit off and on
    // again and wants another attempt, false to give up.
    virtual bool AskPowerCycle() = 0;
    // A load left the unit without its user settings, and a snapshot of them (file, taken at the
    // date and time given as text) was found: true to write it back. A front end that cannot ask
    // leaves the factory settings.
    virtual bool AskRestoreSettings(const wxString& file, const wxString& taken)
    {
        (void)file;
        (void)taken;
        return false;
    }

    // The unit's settings were read only in part (read of total; the groups that did not answer,
    // space-separated): true to erase and load the main firmware all the same, writing back only
    // what was read. A front end that cannot ask keeps the unit as it is.
    virtual bool AskLoadWithIncompleteSettings(size_t read, size_t total, const wxString& silentGroups)
    {
        (void)read;
        (void)total;
        (void)silentGroups;
        return false;
    }
    // An earlier run left this unit's settings (count of them, read at the date and time given as
    // text) in an open journal, file, because the unit never had them all back: true to write
    // them back now. Until they are, the journal stays open and no new read replaces it.
    virtual bool AskFinishSettingsJournal(const wxString& file, const wxString& taken, size_t count)
    {
        (void)file;
        (void)taken;
        (void)count;
        return true;
    }
    // The settings are going back into the unit: an interruption that only cancels the load lets
    // that finish; true once the user insists (a second Ctrl+C). Defaults to the cancellation.
    virtual bool WriteBackStopped() const { return IsCancelled(); }

    // The port's device went away in the middle of the work (a USB adapter pulled). The host tells
    // the user (the adapter on portName was disconnected: plug it back in) and says whether to
    // wait for it to come back; a host that cannot wait gives up.
    virtual bool AwaitPort(const wxString& portName)
    {
        (void)portName;
        return false;
    }
    // Asked a few times a second while the port is awaited: false gives up the wait (the user said
    // so). Cancellation gives it up as well, through IsCancelled and Pause.
    virtual bool KeepAwaitingPort() { return true; }
    // The awaited port is open again, under portName (another name when the adapter came back as
    // another device); the work goes on.
    virtual void PortBack(const wxString& portName) { (void)portName; }

    // True once the load should stop as soon as it can (the wizard is closing).
    virtual bool IsCancelled() const = 0;
    // Waits the given time; false as soon as the load is cancelled.
    virtual bool Pause(unsigned milliseconds) = 0;
};

// A host that passes every call on to another: the base of a view of a host that changes one thing
// (what cancels it, what it counts) and leaves the rest as the host has it.
class CForwardingLoadHost : public CLoadHost
{
public:
    explicit CForwardingLoadHost(CLoadHost& host) : m_host(host) {}

    void SetMessage(const wxString& text) override { m_host.SetMessage(text); }
    void SetSegments(const double* weights, int count) override { m_host.SetSegments(weights, count); }
    void SetSegment(int index) override { m_host.SetSegment(index); }
    void SetProgress(int percent) override { m_host.SetProgress(percent); }
    void StartProgress(int percent, int milliseconds) override { m_host.StartProgress(percent, milliseconds); }
    void BytesHandedOver(size_t count) override { m_host.BytesHandedOver(count); }
    void BytesSent(size_t count) override { m_host.BytesSent(count); }
    void NoteFailure(const wxString& line) override { m_host.NoteFailure(line); }
    RetryChoice AskRetry(const wxString& moduleName) override { return m_host.AskRetry(moduleName); }
    bool AskPowerCycle() override { return m_host.AskPowerCycle(); }
    bool AskRestoreSettings(const wxString& file, const wxString& taken) override
    {
        return m_host.AskRestoreSettings(file, taken);
    }
    bool AskLoadWithIncompleteSettings(size_t read, size_t total, const wxString& silentGroups) override
    {
        return m_host.AskLoadWithIncompleteSettings(read, total, silentGroups);
    }
    bool AskFinishSettingsJournal(const wxString& file, const wxString& taken, size_t count) override
    {
        return m_host.AskFinishSettingsJournal(file, taken, count);
    }
    bool WriteBackStopped() const override { return m_host.WriteBackStopped(); }
    bool AwaitPort(const wxString& portName) override { return m_host.AwaitPort(portName); }
    bool KeepAwaitingPort() override { return m_host.KeepAwaitingPort(); }
    void PortBack(const wxString& portName) override { m_host.PortBack(portName); }
    bool IsCancelled() const override { return m_host.IsCancelled(); }
    bool Pause(unsigned milliseconds) override { return m_host.Pause(milliseconds); }

protected:
    CLoadHost& m_host;
};
