// Shared web fetch and small player helpers.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// Asked while a fetch runs (at least about once a second); true stops it,
// and the fetch fails. For work on the side that its owner cancels.
using THttpCancel = std::function<bool()>;

// GET with libcurl: true only for a 2xx reply; bounded redirects on http and
// https only; connect and low-speed time-outs, so a dead host costs bounded
// time; a body over 64 MB fails. text is cleared first and stays empty on
// failure.
bool HttpGetText(const QString &url, QString &text, const THttpCancel &cancelled = {});
// Up to 11 tries; none after a cancel or a body over the cap (the same
// answer would come again).
bool HttpGetTextRetry(const QString &url, QString &text, const THttpCancel &cancelled = {});
// The ad endpoint's base address: the build's VIDORA_AD_HOST, overridden by the
// environment variable VIDORA_AD_HOST (tests).
QString AdHost();
bool FetchAdList(int count, QStringList &list, const THttpCancel &cancelled = {});
// The lines of the ad endpoint's reply text (FetchAdList's split).
QStringList AdReplyLines(const QString &text);

QString DurationText(int64_t time100ns); // "HH:MM:SS", whole days dropped
int DurationSeconds(int64_t time100ns);
int RandomBetween(int low, int high);
int IndexOfText(const QString &text, const QStringList &list);
// true for text that starts with a scheme followed by "://".
bool IsUrl(const QString &text);
// Removes a user name and password from an address, for showing and logging.
QString UrlWithoutCredentials(const QString &url);
