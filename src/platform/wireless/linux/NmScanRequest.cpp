// Asking NetworkManager for a scan over the system bus: polkit lets desktop
// users do this, so it works where triggering a scan directly is not allowed.
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

#include "platform/wireless/linux/Nl80211Source.h"

namespace tw {

ScanRequest requestNetworkManagerScan(const std::string& iface, std::string* why) {
  static const QString service = QStringLiteral("org.freedesktop.NetworkManager");
  QDBusConnection bus = QDBusConnection::systemBus();
  auto fail = [&](ScanRequest r, const QString& text) {
    if (why) *why = text.toStdString();
    return r;
  };
  if (!bus.isConnected()) return fail(ScanRequest::Unavailable, QStringLiteral("no system bus"));

  QDBusMessage find = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/NetworkManager"),
                                                     service, QStringLiteral("GetDeviceByIpIface"));
  find << QString::fromStdString(iface);
  QDBusMessage dev = bus.call(find, QDBus::Block, 2000);
  if (dev.type() != QDBusMessage::ReplyMessage || dev.arguments().isEmpty())
    return fail(ScanRequest::Unavailable, dev.errorName() + QStringLiteral(": ") + dev.errorMessage());
  QString path = dev.arguments().first().value<QDBusObjectPath>().path();
  if (path.isEmpty()) return fail(ScanRequest::Unavailable, QStringLiteral("no device path"));

  QDBusMessage req = QDBusMessage::createMethodCall(service, path,
                                                    QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless"),
                                                    QStringLiteral("RequestScan"));
  req << QVariantMap();
  QDBusMessage r = bus.call(req, QDBus::Block, 2000);
  if (r.type() == QDBusMessage::ReplyMessage) return ScanRequest::Done;
  QString text = r.errorName() + QStringLiteral(": ") + r.errorMessage();
  // NotAllowed is the rate limit or a device busy connecting: worth asking again later.
  if (r.errorName().endsWith(QStringLiteral(".NotAllowed")) || r.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply"))
    return fail(ScanRequest::Refused, text);
  return fail(ScanRequest::Unavailable, text);
}

}  // namespace tw
