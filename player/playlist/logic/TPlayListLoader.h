// Loads a playlist file on the side (TSideJob) while the window runs: the
// entries reach the list model in slices on the window thread, so a list of
// hundreds of thousands of entries never holds the window up, and a slow
// mount (the existence checks of LoadAvailList) cannot freeze it.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "PlayListFile.h"
#include "TSideJob.h"

class TPlayList;
struct TPlayListLoadState;

class TPlayListLoader final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TPlayListLoader)

public:
  explicit TPlayListLoader(TPlayList &list, QObject *parent = nullptr);
  // Cancels a load still running.
  ~TPlayListLoader() override;

  // Starts appending the entries of file to the list (after those it has).
  // With onlyExisting, entries whose file does not exist are left out.
  // False when a load runs already.
  bool Start(const QString &file, bool onlyExisting);
  // Stops the load at once: nothing more is appended and Finished is not
  // emitted. What was appended stays; the file is not touched; the reading
  // ends at its next entry.
  void Cancel();
  bool Running() const { return m_state != nullptr; }
  // Entries appended so far by the running or last load.
  int Appended() const { return m_appended; }
  // The outcome of the last finished load.
  TListRead Result() const { return m_result; }

signals:
  // The load is over. On Failed the entries it had appended are taken out
  // again (a document that cannot be read adds nothing); Missing adds none.
  void Finished(TListRead result);

private:
  void Drain();

  TPlayList &m_list;
  std::shared_ptr<TPlayListLoadState> m_state;
  TSideJob m_job;
  QTimer m_timer;
  int m_firstRow = 0;
  int m_appended = 0;
  TListRead m_result = TListRead::Missing;
};
