/*
 * Hands back a live list that a connected lambda keeps filling until the sender is destroyed.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QVariant>
#include <memory>
#include <type_traits>

// Records every emission of a signal as its arguments.
template <typename Obj, typename... Args>
std::shared_ptr<QList<QVariantList>> signalLog(Obj* sender, void (Obj::*signal)(Args...)) {
    // The lambda shares ownership, so an emission after the caller drops its pointer still has a
    // list.
    auto log = std::make_shared<QList<QVariantList>>();
    QObject::connect(sender, signal, sender, [log](Args... args) {
        log->append(QVariantList{QVariant::fromValue(std::decay_t<Args>(args))...});
    });
    return log;
}
