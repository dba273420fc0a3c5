// The HTTP test server of the suite's tests: testhttpd PORT, on 127.0.0.1.
// test.sh starts it and exports VIDORA_TEST_HTTP=http://127.0.0.1:PORT;
// testsupport::TestHttpBase() starts one when that is unset.
//
// Routes:
//   GET  /text?body=TEXT              200 with TEXT (text/plain; charset=utf-8)
//   GET  /status/CODE                 that status, body "status CODE"
//   GET  /redirect?to=URL&code=30x    a redirect (default 302) to URL
//   GET  /slow?bytes=N&delay_ms=M     N bytes "x", one every M ms (Content-Length N)
//   GET  /cut?size=N&send=M           declares Content-Length N, sends M bytes, closes
//   GET  /hang?seconds=S              accepts, answers nothing for S seconds (default 120)
//   GET  /file/PATH                   files below VIDORA_TEST_HTTP_ROOT (else a temporary
//                                     folder, see /root), with Range support
//   GET  /root                        that folder's path
//   GET  /media/PATH?range_delay_ms=M&cut_after=N&chunk_delay_ms=D
//                                     a file of that folder with Range support; a
//                                     request for a range past byte 0 waits M ms
//                                     first (and counts as /media/PATH#range); with
//                                     cut_after the connection closes after byte N
//                                     of the file, as a server dying mid-stream;
//                                     with chunk_delay_ms it sends 16 KiB per D ms
//   GET  /ads?Num=N, /getad.asp?Num=N N lines "广告I http://ads.test/I"
//   POST /set?path=/P[&status=C][&fail=K][&type=T]
//                                     stages the request body as the reply to GET /P (any
//                                     query); status C (default 200); the first K requests
//                                     get 500 instead; content type T
//   GET  /count?path=/P               how many requests reached /P so far
// Staged replies win over the fixed routes. Tests use unique paths so they can
// share one server while running in parallel.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Staged {
  std::string body, type = "text/plain; charset=utf-8";
  int status = 200;
  int fail = 0;
};

std::mutex lock;
std::map<std::string, Staged> staged;
std::map<std::string, int> counts;

long Param(const httplib::Request &req, const char *name, long fallback) {
  if (!req.has_param(name))
    return fallback;
  return std::strtol(req.get_param_value(name).c_str(), nullptr, 10);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: testhttpd PORT\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  // SIGTERM and SIGINT end the server cleanly through a waiting thread, so
  // the temporary folder goes away with it.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::string root;
  bool ownRoot = false;
  if (const char *env = std::getenv("VIDORA_TEST_HTTP_ROOT"); env && *env) {
    root = env;
  } else {
    char tmpl[] = "/tmp/vidora-httpd-XXXXXX";
    if (!mkdtemp(tmpl))
      return 1;
    root = tmpl;
    ownRoot = true;
  }

  httplib::Server svr;
  // Hanging and slow requests hold a thread each; parallel tests need many.
  svr.new_task_queue = [] { return new httplib::ThreadPool(96); };
  svr.set_keep_alive_max_count(100);

  svr.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
    std::lock_guard<std::mutex> g(lock);
    ++counts[req.path];
    if (req.method != "GET" && req.method != "HEAD")
      return httplib::Server::HandlerResponse::Unhandled;
    auto it = staged.find(req.path);
    if (it == staged.end())
      return httplib::Server::HandlerResponse::Unhandled;
    Staged &s = it->second;
    if (s.fail > 0) {
      --s.fail;
      res.status = 500;
      res.set_content("staged failure", "text/plain");
    } else {
      res.status = s.status;
      res.set_content(s.body, s.type.c_str());
    }
    return httplib::Server::HandlerResponse::Handled;
  });

  svr.Post("/set", [](const httplib::Request &req, httplib::Response &res) {
    Staged s;
    s.body = req.body;
    s.status = int(Param(req, "status", 200));
    s.fail = int(Param(req, "fail", 0));
    if (req.has_param("type"))
      s.type = req.get_param_value("type");
    std::lock_guard<std::mutex> g(lock);
    staged[req.get_param_value("path")] = s;
    res.set_content("ok", "text/plain");
  });

  svr.Get("/count", [](const httplib::Request &req, httplib::Response &res) {
    std::lock_guard<std::mutex> g(lock);
    res.set_content(std::to_string(counts[req.get_param_value("path")]), "text/plain");
  });

  svr.Get("/text", [](const httplib::Request &req, httplib::Response &res) {
    res.set_content(req.get_param_value("body"), "text/plain; charset=utf-8");
  });

  svr.Get(R"(/status/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
    res.status = std::atoi(req.matches[1].str().c_str());
    res.set_content("status " + req.matches[1].str(), "text/plain");
  });

  svr.Get("/redirect", [](const httplib::Request &req, httplib::Response &res) {
    res.status = int(Param(req, "code", 302));
    res.set_header("Location", req.get_param_value("to"));
  });

  svr.Get("/slow", [](const httplib::Request &req, httplib::Response &res) {
    const size_t bytes = size_t(Param(req, "bytes", 10));
    const long delay = Param(req, "delay_ms", 100);
    res.set_content_provider(bytes, "text/plain", [delay](size_t, size_t, httplib::DataSink &sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      return sink.write("x", 1);
    });
  });

  svr.Get("/cut", [](const httplib::Request &req, httplib::Response &res) {
    const size_t size = size_t(Param(req, "size", 1000));
    const size_t send = size_t(Param(req, "send", 10));
    res.set_content_provider(size, "text/plain",
                             [send](size_t offset, size_t, httplib::DataSink &sink) {
                               if (offset >= send)
                                 return false; // closes the connection short
                               const std::string part(send - offset, 'x');
                               return sink.write(part.data(), part.size());
                             });
  });

  svr.Get("/hang", [](const httplib::Request &req, httplib::Response &res) {
    std::this_thread::sleep_for(std::chrono::seconds(Param(req, "seconds", 120)));
    res.set_content("late", "text/plain");
  });

  svr.Get(R"(/media/(.+))", [root](const httplib::Request &req, httplib::Response &res) {
    const std::string rel = req.matches[1].str();
    if (rel.find("..") != std::string::npos) {
      res.status = 403;
      return;
    }
    std::FILE *f = std::fopen((root + "/" + rel).c_str(), "rb");
    if (!f) {
      res.status = 404;
      return;
    }
    auto body = std::make_shared<std::string>();
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
      body->append(chunk, n);
    std::fclose(f);
    bool pastStart = false;
    for (const auto &r : req.ranges)
      pastStart = pastStart || r.first > 0;
    if (pastStart) {
      {
        std::lock_guard<std::mutex> g(lock);
        ++counts[req.path + "#range"];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(Param(req, "range_delay_ms", 0)));
    }
    const size_t cut = size_t(Param(req, "cut_after", long(body->size())));
    const long chunkDelay = Param(req, "chunk_delay_ms", 0);
    res.set_header("Accept-Ranges", "bytes");
    res.set_content_provider(
        body->size(), "application/octet-stream",
        [body, cut, chunkDelay](size_t offset, size_t length, httplib::DataSink &sink) {
          if (offset >= cut)
            return false; // the connection closes short
          if (chunkDelay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(chunkDelay));
          const size_t most = chunkDelay > 0 ? 16384 : 65536;
          const size_t n = std::min({length, cut - offset, most});
          return sink.write(body->data() + offset, n);
        });
  });

  svr.Get("/root", [root](const httplib::Request &, httplib::Response &res) {
    res.set_content(root, "text/plain");
  });

  auto ads = [](const httplib::Request &req, httplib::Response &res) {
    const long n = Param(req, "Num", 3);
    std::string body;
    for (long i = 1; i <= n; ++i)
      body += "广告" + std::to_string(i) + " http://ads.test/" + std::to_string(i) + "\r\n";
    res.set_content(body, "text/plain; charset=utf-8");
  };
  svr.Get("/ads", ads);
  svr.Get("/getad.asp", ads);

  if (!svr.set_mount_point("/file", root)) {
    std::fprintf(stderr, "testhttpd: cannot serve %s\n", root.c_str());
    return 1;
  }
  std::printf("testhttpd: 127.0.0.1:%d, files from %s\n", port, root.c_str());
  std::fflush(stdout);
  // Handlers may be sleeping (/hang): the process leaves without waiting.
  std::thread([root, ownRoot, stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (ownRoot) {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    }
    _exit(0);
  }).detach();
  const bool ok = svr.listen("127.0.0.1", port);
  std::fflush(stdout);
  _exit(ok ? 0 : 1);
}
