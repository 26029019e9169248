// What the window view's tests check of a control's widget: its kind, the caption it shows, and
// whether that caption shows whole.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <algorithm>
#include <string>

#include "platform/dlgtemplate.h"

namespace ostrel {

// The caption a control's widget shows.
inline QString shown(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  return {};
}

inline bool ofkind(QWidget* w, ctlkind k) {
  switch (k) {
    case ctlkind::statictext: return qobject_cast<QLabel*>(w) != nullptr;
    case ctlkind::group: return qobject_cast<QGroupBox*>(w) != nullptr;
    case ctlkind::edit: return qobject_cast<QLineEdit*>(w) != nullptr;
    case ctlkind::button: return qobject_cast<QPushButton*>(w) != nullptr;
    case ctlkind::checkbox: return qobject_cast<QCheckBox*>(w) != nullptr;
    case ctlkind::radio: return qobject_cast<QRadioButton*>(w) != nullptr;
    case ctlkind::updown: return w->findChildren<QToolButton*>().size() == 2;
    case ctlkind::progress: return qobject_cast<QProgressBar*>(w) != nullptr;
    case ctlkind::slider: return qobject_cast<QSlider*>(w) != nullptr;
    case ctlkind::combo: return qobject_cast<QComboBox*>(w) != nullptr;
    case ctlkind::list: return qobject_cast<QListWidget*>(w) != nullptr;
    case ctlkind::tab: return w->findChild<QTabBar*>() != nullptr;
  }
  return false;
}

// Expects the caption of a label, button, check or radio box or group to show whole in `w`;
// false for the kinds without such a caption (nothing checked).
inline bool expectcaptionfits(QWidget* w, const ctltemplate& c, const std::string& what) {
  const QFontMetrics fm(w->font());
  const int text = fm.horizontalAdvance(QString::fromStdString(c.caption));
  switch (c.kind) {
    case ctlkind::statictext: {
      // With a little room to spare, so that a label never runs into the value beside it.
      auto* l = static_cast<QLabel*>(w);
      EXPECT_LE(text + std::max(0, l->indent()) + 2, l->contentsRect().width()) << what;
      EXPECT_LE(fm.height(), w->height()) << what;
      return true;
    }
    case ctlkind::checkbox:
    case ctlkind::radio:
      EXPECT_LE(w->sizeHint().width(), w->width()) << what;
      return true;
    case ctlkind::button: {
      const int margin = w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
      EXPECT_LE(text + margin, w->width()) << what;
      EXPECT_LE(fm.height(), w->height()) << what;
      return true;
    }
    case ctlkind::group:
      EXPECT_LE(text + 2 * fm.averageCharWidth(), w->width()) << what;
      return true;
    default:
      return false;
  }
}

}  // namespace ostrel
