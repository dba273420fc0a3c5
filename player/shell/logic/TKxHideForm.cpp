/*
 * Snaps a dragged window to a monitor edge, slides it out when the pointer leaves and back when it
 * returns. Moving records the dock position and the snapped rectangle; MouseLeave and MouseEnter
 * then lead to SetFormHide and SetFormShow, which move the window through the host or hand over to
 * a callback. Hiding does not change the recorded rectangle, so it still describes the shown
 * place.
 */
#include "TKxHideForm.h"

TKxHideForm::TKxHideForm(TDockHost &host) : m_host(&host) {}

TKxHideForm::~TKxHideForm() {
  m_autoDock = false;
}

void TKxHideForm::SetAutoDock(bool on) {
  if (on == m_autoDock)
    return;
  m_autoDock = on;
  // The next drag is compared with this rectangle to tell its direction, so it starts from where
  // the window stands now.
  if (on)
    m_formRect = TEdges::Of(m_host->Bounds());
  else
    m_dockPos = dpNone;
}

void TKxHideForm::SetAlwaysTop(bool on) {
  m_host->SetTopMost(on);
  m_alwaysTop = on;
}

TStatus TKxHideForm::SetEdgeSpace(int pixels) {
  if (pixels <= 0 || pixels > 50)
    return TFailure{QStringLiteral("请填写1-50以内的数字")};
  m_edgeSpace = pixels;
  return {};
}

TStatus TKxHideForm::SetValidSpace(int pixels) {
  if (pixels < 3 || pixels > 50)
    return TFailure{QStringLiteral("请填写3-50以内的数字")};
  m_validSpace = pixels;
  return {};
}

TEdges TKxHideForm::Snap(TEdges r, TEdges formRect, int width, int height, int validSpace,
                         TDockKinds kinds, TDockPos &dockPos) {
  // At most one edge, in this order; moving away from an edge never snaps.
  if (r.Top < validSpace && formRect.Top >= r.Top) {
    // The size must survive the snap: with validSpace 10, Top 6 and Bottom 206 become 0 and 200.
    r.Bottom -= r.Top;
    r.Top = 0;
  } else if (r.Left < validSpace && formRect.Left >= r.Left) {
    r.Right -= r.Left;
    r.Left = 0;
  } else if (width - r.Right < validSpace && r.Left >= formRect.Left) {
    r.Left += width - r.Right;
    r.Right = width;
  } else if (height - r.Bottom < validSpace && r.Bottom >= formRect.Bottom) {
    r.Top += height - r.Bottom;
    r.Bottom = height;
  }
  // Position alone decides here, even when nothing snapped above. Later tests overwrite earlier
  // ones, so in the top left corner dpLeft wins over dpTop if both kinds are set.
  dockPos = dpNone;
  if ((kinds & dkTop) && r.Top == 0)
    dockPos = dpTop;
  if ((kinds & dkLeft) && r.Left == 0)
    dockPos = dpLeft;
  if ((kinds & dkRight) && r.Right >= width)
    dockPos = dpRight;
  if ((kinds & dkBottom) && r.Bottom >= height)
    dockPos = dpBottom;
  return r;
}

QRect TKxHideForm::Moving(const QRect &proposed) {
  if (!m_autoDock)
    return proposed;
  const QRect mon = m_host->Monitor();
  // Snap counts from the monitor's corner as 0,0, so its offset is taken off here and added back
  // to the result.
  TEdges local = TEdges::Of(proposed.translated(-mon.topLeft()));
  TEdges form = TEdges::Of(m_formRect.ToRect().translated(-mon.topLeft()));
  local = Snap(local, form, mon.width(), mon.height(), m_validSpace, m_dockType, m_dockPos);
  const QRect snapped = local.ToRect().translated(mon.topLeft());
  m_formRect = TEdges::Of(snapped);
  // Fires for each move that ends docked, not only for the first one.
  if (m_dockPos != dpNone && DockEvent)
    DockEvent(m_dockPos);
  return snapped;
}

void TKxHideForm::MouseEnter() {
  if (m_autoDock && m_hidden)
    SetFormShow();
}

void TKxHideForm::MouseLeave() {
  if (m_autoDock && m_dockPos != dpNone)
    SetFormHide();
}

void TKxHideForm::SetFormHide() {
  // A pointer still inside the recorded rectangle means the window is in use and stays.
  if (m_formRect.Contains(m_host->Cursor()))
    return;
  m_hidden = true;
  if (OnHideForm) {
    OnHideForm(m_dockPos);
    return;
  }
  const QRect mon = m_host->Monitor();
  const QRect b = m_host->Bounds();
  QPoint to = b.topLeft();
  switch (m_dockPos) {
  case dpTop:
    if (!(m_dockType & dkTop))
      return;
    // With the monitor's top at 0, an edge space of 1 and a height of 600, y becomes -599: one row
    // stays visible for the pointer to reach.
    to.setY(mon.top() + m_edgeSpace - b.height());
    break;
  case dpLeft:
    if (!(m_dockType & dkLeft))
      return;
    to.setX(mon.left() + m_edgeSpace - b.width());
    break;
  case dpRight:
    if (!(m_dockType & dkRight))
      return;
    // Uses left plus width because QRect::right() is one pixel less.
    to.setX(mon.left() + mon.width() - m_edgeSpace);
    break;
  case dpBottom:
    if (!(m_dockType & dkBottom))
      return;
    to.setY(mon.top() + mon.height() - m_edgeSpace);
    break;
  case dpNone:
    return;
  }
  m_host->MoveTo(to);
}

// Undoes SetFormHide along the docked axis only; the other coordinate stays as the host reports
// it.
void TKxHideForm::SetFormShow() {
  m_hidden = false;
  if (OnShowForm) {
    OnShowForm(m_dockPos);
    return;
  }
  const QRect mon = m_host->Monitor();
  const QRect b = m_host->Bounds();
  QPoint to = b.topLeft();
  switch (m_dockPos) {
  case dpTop:
    if (!(m_dockType & dkTop))
      return;
    to.setY(mon.top());
    break;
  case dpLeft:
    if (!(m_dockType & dkLeft))
      return;
    to.setX(mon.left());
    break;
  case dpRight:
    if (!(m_dockType & dkRight))
      return;
    to.setX(mon.left() + mon.width() - b.width());
    break;
  case dpBottom:
    if (!(m_dockType & dkBottom))
      return;
    to.setY(mon.top() + mon.height() - b.height());
    break;
  case dpNone:
    return;
  }
  m_host->MoveTo(to);
}
