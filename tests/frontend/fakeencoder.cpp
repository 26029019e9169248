// A stand-in for the encoder program, for the launch tests: it records what it was given and
// found into "fakeenc.txt" in its own folder, then ends with 1 as an encoder that failed would, or
// with the number that a file "exitcode" in its folder holds.
// - "cwd=" its working folder; "arg=" each argument, its own name first; "env=" each variable;
// - "fd=" each open descriptor; "dll=" the size of "DGDecode.dll" in its folder, or "none";
// - "ini=" each line of the settings file it would read: the one after "-ini", else "QV.ini" in
//   its folder, or "ini=none";
// and a copy of that "DGDecode.dll" as "dllseen".
// While a file "hold" is in its folder it waits (up to ten seconds) before it ends.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  std::string self(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0) return 2;
  self.resize(static_cast<std::size_t>(n));
  const std::string folder = self.substr(0, self.rfind('/') + 1);

  std::vector<std::string> lines;
  std::string cwd(4096, '\0');
  lines.push_back("cwd=" + std::string(::getcwd(cwd.data(), cwd.size()) ? cwd.c_str() : "?"));
  std::string ini = folder + "QV.ini";
  for (int k = 0; k < argc; ++k) {
    lines.push_back(std::string("arg=") + argv[k]);
    if (std::string(argv[k]) == "-ini" && k + 1 < argc) ini = argv[k + 1];
  }
  for (char** e = environ; *e; ++e) lines.push_back(std::string("env=") + *e);
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* de = ::readdir(d)) {
      if (de->d_name[0] == '.' || std::stoi(de->d_name) == ::dirfd(d)) continue;
      lines.push_back(std::string("fd=") + de->d_name);
    }
    ::closedir(d);
  }
  {
    std::ifstream dll(folder + "DGDecode.dll", std::ios::binary | std::ios::ate);
    lines.push_back("dll=" + (dll ? std::to_string(static_cast<long long>(dll.tellg())) : std::string("none")));
    if (dll) {
      dll.seekg(0);
      std::ofstream(folder + "dllseen", std::ios::binary) << dll.rdbuf();
    }
  }
  std::ifstream in(ini, std::ios::binary);
  if (!in) lines.push_back("ini=none");
  for (std::string l; std::getline(in, l);) lines.push_back("ini=" + l);

  std::ofstream out(folder + "fakeenc.txt", std::ios::app);
  for (const std::string& l : lines) out << l << '\n';
  out.close();
  for (int waited = 0; waited < 10000 && ::access((folder + "hold").c_str(), F_OK) == 0; waited += 10) ::usleep(10000);
  int code = 1;
  std::ifstream(folder + "exitcode") >> code;
  return code;
}
