// Serial devices through POSIX termios (Linux): pseudo-terminals work as well as real ports,
// which is how the unit simulator and virtual null-modem cables are reached.
#include "serial/SerialPlatform.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/serial.h>
#endif

namespace serial_platform
{
namespace
{
struct RateEntry
{
    int rate;
    speed_t speed;
};

const RateEntry RATES[] = {
    {1200, B1200},     {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},   {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400}, {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600}, {1000000, B1000000}, {1500000, B1500000}, {2000000, B2000000},
};

bool SpeedFor(int rate, speed_t& speed)
{
    for (const RateEntry& entry : RATES)
    {
        if (entry.rate == rate)
        {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}

wxString ErrorText(int error)
{
    return wxString(std::strerror(error), wxConvLocal).Lower();
}

wxString DescribeOpenError(int error)
{
    switch (error)
    {
    case EACCES:
    case EPERM:
        return "permission denied; the user must be in the dialout group to use serial ports";
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return "no such device";
    case EBUSY:
        return "the port is in use by another program";
    default:
        return ErrorText(error);
    }
}

// Pseudo-terminals have no modem lines; the kernel answers ENOTTY (older ones EINVAL).
bool SetModemLine(int fd, int line, bool raised)
{
    if (ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return true;
    return errno == ENOTTY || errno == EINVAL;
}

void CloseQuietly(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
}
}

Handle OpenExclusive(const wxString& devicePath, wxString& reason)
{
    // Non-blocking so that a port without carrier does not hold up the open itself.
    const int fd = ::open(devicePath.fn_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        const int error = errno;
        reason = DescribeOpenError(error);
        errno = error;
        return NO_HANDLE;
    }
    if (!isatty(fd))
    {
        CloseQuietly(fd);
        reason = "not a serial port";
        errno = ENOTTY;
        return NO_HANDLE;
    }
    // TIOCEXCL keeps other users out but not root; the advisory lock is what serial tools
    // (picocom, pyserial, screen) check, and it stops a second open by root as well.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        CloseQuietly(fd);
        reason = error == EWOULDBLOCK ? wxString("the port is in use by another program") : ErrorText(error);
        errno = error;
        return NO_HANDLE;
    }
    if (ioctl(fd, TIOCEXCL) != 0)
    {
        const int error = errno;
        reason = ErrorText(error);
        CloseQuietly(fd);
        errno = error;
        return NO_HANDLE;
    }
    // The descriptor stays non-blocking: reads and writes both wait through poll(), so that
    // every wait has an end (a peer that stops reading cannot hold a write forever).
    return fd;
}

LatencySetting RequestLowLatency(Handle handle)
{
    LatencySetting setting;
#ifdef __linux__
    // A pseudo-terminal answers TIOCGSERIAL with ENOTTY (some drivers EINVAL): nothing to ask.
    serial_struct info;
    std::memset(&info, 0, sizeof info);
    if (ioctl(handle, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY) != 0)
        return setting;
    const int originalFlags = info.flags;
    info.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(handle, TIOCSSERIAL, &info) != 0)
        return setting;
    setting.changed = true;
    setting.originalFlags = originalFlags;
#else
    (void)handle;
#endif
    return setting;
}

void RestoreLatency(Handle handle, const LatencySetting& setting)
{
#ifdef __linux__
    if (!setting.changed)
        return;
    // Read again and put back only the flags: the rest of the structure may have moved on since
    // (the bit rate's divisor). An adapter that was pulled fails both calls, which is fine.
    const int saved = errno;
    serial_struct info;
    std::memset(&info, 0, sizeof info);
    if (ioctl(handle, TIOCGSERIAL, &info) == 0)
    {
        info.flags = setting.originalFlags;
        ioctl(handle, TIOCSSERIAL, &info);
    }
    errno = saved;
#else
    (void)handle;
    (void)setting;
#endif
}

bool CloseDevice(Handle handle)
{
    // The exclusive flag outlives our descriptor when someone else still has the device
    // open; clear it so that a later open by an ordinary user is not refused.
    ioctl(handle, TIOCNXCL);
    return ::close(handle) == 0;
}

bool RequestBufferSizes(Handle handle, int receiveBytes, int transmitBytes)
{
    // Linux tty buffers grow on demand and take no size request; what matters here is
    // that the handle is a working terminal.
    (void)receiveBytes;
    (void)transmitBytes;
    termios settings;
    return tcgetattr(handle, &settings) == 0;
}

bool ApplyLineSettings(Handle handle, int bitRate)
{
    speed_t speed;
    if (!SpeedFor(bitRate, speed))
        return false;

    termios settings;
    std::memset(&settings, 0, sizeof settings);
    // Everything else stays zero: no parity, one stop bit, no flow control of either kind,
    // no echo, no line editing, no CR/LF translation, no signal characters, bytes unchanged.
    // HUPCL drops DTR when the port is closed.
    settings.c_cflag = CS8 | CREAD | CLOCAL | HUPCL;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0)
        return false;
    if (tcsetattr(handle, TCSANOW, &settings) != 0)
        return false;
    return SetModemLine(handle, TIOCM_DTR, true) && SetModemLine(handle, TIOCM_RTS, false);
}

bool ChangeBitRate(Handle handle, int bitRate)
{
    speed_t speed;
    termios settings;
    if (!SpeedFor(bitRate, speed) || tcgetattr(handle, &settings) != 0)
        return false;
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0)
        return false;
    // TCSADRAIN: bytes still in the transmitter go out at the old rate, not garbled.
    return tcsetattr(handle, TCSADRAIN, &settings) == 0;
}

int ReadWithin(Handle handle, void* buffer, int length, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    int received = 0;
    bool hungUp = false;
    while (received < length)
    {
        // VMIN = VTIME = 0: the read takes what is there and never waits.
        const ssize_t n = ::read(handle, bytes + received, static_cast<size_t>(length - received));
        if (n > 0)
        {
            received += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return -1;
        // Nothing buffered. After a hang-up (adapter pulled) reads keep returning nothing.
        if (hungUp)
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        const long long waitMs = (left + 999) / 1000;
        pollfd entry = {handle, POLLIN, 0};
        const int ready = poll(&entry, 1, waitMs > INT_MAX ? INT_MAX : static_cast<int>(waitMs));
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            hungUp = true;
    }
    return received;
}

int BytesWaiting(Handle handle)
{
    int count = 0;
    return ioctl(handle, FIONREAD, &count) == 0 ? count : -1;
}

int BytesQueuedToSend(Handle handle)
{
    int count = 0;
    return ioctl(handle, TIOCOUTQ, &count) == 0 ? count : -1;
}

bool WriteWithin(Handle handle, const void* data, int length, int timeoutMs, WriteOutcome* outcome)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    int written = 0;
    const auto stop = [&](const wxString& failure) {
        if (outcome != nullptr)
        {
            outcome->written = written;
            outcome->failure = failure;
        }
        return failure.empty();
    };
    while (written < length)
    {
        const ssize_t n = ::write(handle, bytes + written, static_cast<size_t>(length - written));
        if (n > 0)
        {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return stop(ErrorText(errno));
        // The driver's buffer is full: wait for room, but no longer than the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return stop(wxString::Format("timed out after %d ms", timeoutMs));
        const long long waitMs = (left + 999) / 1000;
        pollfd entry = {handle, POLLOUT, 0};
        const int ready = poll(&entry, 1, waitMs > INT_MAX ? INT_MAX : static_cast<int>(waitMs));
        if (ready < 0 && errno != EINTR)
            return stop(ErrorText(errno));
        if (ready > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return stop((entry.revents & POLLHUP) != 0 ? "hung up" : "device error");
    }
    return stop(wxString());
}

bool DiscardBuffers(Handle handle)
{
    return tcflush(handle, TCIOFLUSH) == 0;
}

bool DiscardInput(Handle handle)
{
    return tcflush(handle, TCIFLUSH) == 0;
}

bool SetBreakState(Handle handle, bool on)
{
    return ioctl(handle, on ? TIOCSBRK : TIOCCBRK) == 0;
}

bool DeviceGone(Handle handle)
{
    // The kernel hangs a terminal up when its device goes (usb-serial's disconnect, a pty's master
    // closed): poll then reports a hang-up, and terminal calls fail with EIO.
    pollfd entry = {handle, POLLIN | POLLOUT, 0};
    if (poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        return true;
    termios settings;
    if (tcgetattr(handle, &settings) == 0)
        return false;
    return errno == EIO || errno == ENXIO || errno == ENODEV || errno == EBADF;
}
}
