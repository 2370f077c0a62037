/*
 * Holds the newest snapshot and the broker and remote-write status behind one mutex, so the
 * writers and the metrics thread each see whole values. Setting a snapshot swaps a shared const
 * pointer, and a reader's copy stays alive after a later set.
 */
#include "bridgestatus.h"

namespace kestrin {

// Starts with an empty snapshot, so snapshot() never returns null.
BridgeStatus::BridgeStatus()
    : m_snapshot(std::make_shared<const BridgeSnapshot>())
{
}

void BridgeStatus::setSnapshot(BridgeSnapshotPtr snapshot)
{
    const QMutexLocker lock(&m_mutex);
    m_snapshot = std::move(snapshot);
}

BridgeSnapshotPtr BridgeStatus::snapshot() const
{
    const QMutexLocker lock(&m_mutex);
    return m_snapshot;
}

void BridgeStatus::setMqtt(const MqttStatus &status)
{
    const QMutexLocker lock(&m_mutex);
    m_mqtt = status;
}

MqttStatus BridgeStatus::mqtt() const
{
    const QMutexLocker lock(&m_mutex);
    return m_mqtt;
}

void BridgeStatus::setRemoteWrite(const RemoteWriteStatus &status)
{
    const QMutexLocker lock(&m_mutex);
    m_remoteWrite = status;
}

RemoteWriteStatus BridgeStatus::remoteWrite() const
{
    const QMutexLocker lock(&m_mutex);
    return m_remoteWrite;
}

} // namespace kestrin
