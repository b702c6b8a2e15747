/*
 * Answers whether a kind of media device exists by checking if Qt's list for it is empty. On the
 * application's thread the list is read directly; from another thread the query is queued there
 * and its answer, or its exception, comes back through a promise.
 */
#include "desktop/QtMediaHardwareProbe.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <future>
#include <memory>
#include <stdexcept>

namespace quillvex {

bool QtMediaHardwareProbe::present() {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) throw std::runtime_error("No application to ask for devices");
    // Queuing from the application's own thread would only time out, since the thread that waits
    // is the one that must run the query.
    if (QThread::currentThread() == application->thread()) return listIsNotEmpty();

    // Shared with the posted query, which may still run after this wait has given up.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> result = answer->get_future();
    // Captures the device by value instead of `this`, as the probe may be gone when a late query
    // runs.
    QMetaObject::invokeMethod(
        application,
        [answer, device = device_] {
            try {
                answer->set_value(QtMediaHardwareProbe(device).listIsNotEmpty());
            } catch (...) {
                // Carried over to the waiting thread, where `get` below rethrows it.
                answer->set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    if (result.wait_for(kWaitLimit) != std::future_status::ready) {
        throw std::runtime_error("The device list did not answer in time");
    }
    return result.get();
}

bool QtMediaHardwareProbe::listIsNotEmpty() const {
    switch (device_) {
        case Device::Camera:
            return !QMediaDevices::videoInputs().isEmpty();
        case Device::AudioInput:
            return !QMediaDevices::audioInputs().isEmpty();
    }
    return false;
}

}  // namespace quillvex
