#pragma once

#include <QtGlobal>

#include <array>

/**
 * How many bytes of an upload may be in flight: what one round trip of the
 * link holds at the speed one libssh2 upload reaches, from 1 to 2 MiB.
 *
 * The round trip is the shortest of the last requests answered while nothing
 * else was in flight (the opens before transfers). On a loopback or LAN link
 * the window stays at 1 MiB, which keeps the server busy; 2 MiB there measured
 * slower (the server then answers in larger bursts). On a link with a round trip
 * the window grows up to 2 MiB, the channel window a stock sshd grants the SFTP
 * subsystem (OpenSSH's sftp keeps as much in flight), and shrinks again when
 * the answers come fast.
 */
class UploadWindow
{
public:
    static constexpr qint64 SMALLEST = 1024 * 1024;
    static constexpr qint64 LARGEST = 2 * 1024 * 1024;

    /** A request answered while nothing else was in flight took this long. */
    void roundTrip(qint64 us);
    /** Forgets the round trips (another connection). */
    void reset();
    /** Bytes to keep in flight. */
    qint64 size() const;

private:
    std::array<qint64, 4> m_recentUs{};
    int m_count = 0;
    int m_next = 0;
};
