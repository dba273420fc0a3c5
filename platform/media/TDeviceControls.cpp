/*
 * Lists and sets the picture controls of a capture device along two paths. A test device goes to
 * the functions in capturetest, while others are reached through their V4L2 node, opened for the
 * one call and closed again. The ids handed out by listing are the keys that setting expects back,
 * so both sides must agree on their form.
 */
#include "TDeviceControls.h"

#include "CaptureTestDevices.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A signal can interrupt an ioctl before it has done its work; EINTR therefore means try again,
// and other errors go back to the caller.
int Xioctl(int fd, unsigned long req, void *arg) {
  int r;
  do
    r = ioctl(fd, req, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

// A V4L2 node opened for control access only (no streaming), closed on scope exit.
struct TV4l2Node {
  int fd = -1;
  explicit TV4l2Node(const QString &path) {
    // A path outside /dev/ is not opened and leaves fd at -1, the same as a failed open, so
    // callers need just one check.
    if (path.startsWith(QLatin1String("/dev/")))
      fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  ~TV4l2Node() {
    if (fd >= 0)
      ::close(fd);
  }
};

QList<TDeviceControl> V4l2List(int fd) {
  QList<TDeviceControl> out;
  v4l2_queryctrl q{};
  // With the flag and id 0 the driver returns its first control and writes that control's real id
  // into q.
  q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  while (Xioctl(fd, VIDIOC_QUERYCTRL, &q) == 0) {
    const bool usable = !(q.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY |
                                     V4L2_CTRL_FLAG_INACTIVE)) &&
                        (q.type == V4L2_CTRL_TYPE_INTEGER || q.type == V4L2_CTRL_TYPE_BOOLEAN);
    if (usable) {
      v4l2_control c{};
      c.id = q.id;
      if (Xioctl(fd, VIDIOC_G_CTRL, &c) == 0) {
        TDeviceControl d;
        d.id = QStringLiteral("v4l2:%1").arg(q.id);
        d.name = QString::fromUtf8(reinterpret_cast<const char *>(q.name));
        d.minimum = q.minimum;
        d.maximum = q.maximum;
        // A reported step of 0 becomes 1, so users of the step never get zero.
        d.step = qMax(1, int(q.step));
        d.defaultValue = q.default_value;
        d.value = c.value;
        out.append(d);
      }
    }
    // The id just returned plus the flag asks for the next higher one; without the flag the same
    // control would come back forever. The loop ends when the driver has none left.
    q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
  }
  return out;
}

} // namespace

QList<TDeviceControl> TDeviceControls::List(const TCaptureDevice &device) {
  QList<TDeviceControl> out;
  if (device.IsTestDevice()) {
    for (const auto &ch : capturetest::Channels(device.handle.get())) {
      TDeviceControl d;
      d.id = ch.label.toLower();
      d.name = ch.label.toLower();
      d.minimum = ch.minimum;
      d.maximum = ch.maximum;
      d.defaultValue = 0; // videobalance's neutral setting, in the middle of each range
      d.value = ch.value;
      out.append(d);
    }
    return out;
  }
  TV4l2Node node(device.path);
  if (node.fd >= 0)
    out = V4l2List(node.fd);
  return out;
}

bool TDeviceControls::Set(const TCaptureDevice &device, const QString &id, int value) {
  if (device.IsTestDevice())
    return capturetest::SetChannel(device.handle.get(), id, value);
  if (!id.startsWith(QLatin1String("v4l2:")))
    return false;
  bool ok = false;
  // Skips the five characters of "v4l2:", so "v4l2:9963776" gives 9963776; text that is not a
  // number leaves ok false.
  const quint32 cid = id.mid(5).toUInt(&ok);
  if (!ok)
    return false;
  TV4l2Node node(device.path);
  if (node.fd < 0)
    return false;
  v4l2_queryctrl q{};
  q.id = cid;
  if (Xioctl(node.fd, VIDIOC_QUERYCTRL, &q) != 0)
    return false;
  v4l2_control c{};
  c.id = cid;
  // The range is asked of the driver anew: with 0 to 255, a value of 300 is written as 255.
  c.value = qBound(q.minimum, value, q.maximum);
  return Xioctl(node.fd, VIDIOC_S_CTRL, &c) == 0;
}
