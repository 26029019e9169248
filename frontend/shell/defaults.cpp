/*
 * Resets the start button and pages 103..110 to their defaults through pagectl, which skips each
 * call when its page is not loaded. Several defaults come from the open video: the pan-scan radio,
 * SMP, and the spin ranges from aqmax, lgmax and sliderrange. Slot 1 of the seen keys also decides
 * some of them. The state values are set before the closing calls that show the matrix, the file
 * size and the video information from them.
 */
#include "frontend/shell/defaults.h"

#include <initializer_list>

#include "frontend/shell/matrices.h"
#include "frontend/shell/videoinfo.h"

namespace ostrel {

namespace {

// One page's controls, addressed by id; a page that is not loaded takes nothing.
class pagectl {
 public:
  explicit pagectl(dialog* d) : d_(d) {}
  void check(std::initializer_list<int> ids, bool on = true) {
    for (int id : ids)
      if (d_) d_->setchecked(id, on);
  }
  void enable(std::initializer_list<int> ids, bool on = true) {
    for (int id : ids)
      if (d_) d_->setenabled(id, on);
  }
  void text(std::initializer_list<int> ids, const char* t) {
    for (int id : ids)
      if (d_) d_->settext(id, t);
  }
  // Sets the range before the position, so the position is given against the new bounds.
  void spin(int id, int lo, int hi, int pos) {
    if (!d_) return;
    d_->setrange(id, lo, hi);
    d_->setint(id, pos);
  }

 private:
  dialog* d_;
};

}  // namespace

void setdefaults(guirun& g) {
  guistate& s = g.state;
  const guivideo& v = g.video;
  const bool open = g.flags.inputopen;
  // While seen slot 1 is set, the output and log buttons open, and the texts already shown in
  // 1110..1112 are kept.
  const bool accepted = g.seen[1];

  if (g.dlg.main) g.dlg.main->setenabled(ctl_encode, open && g.flags.outputset);

  pagectl main(g.dlg.page(103));
  main.enable({1110});
  if (!accepted) main.text({1110}, "input file name (*.d2v, *.avs)");
  main.enable({1111, 1112}, accepted);
  if (!accepted) {
    main.text({1111}, "output file name (not set)");
    main.text({1112}, "log file name (not set)");
  }
  main.enable({1113, 1114, 1115, 1116});
  main.enable({1120, 1121}, open);
  main.check({1120});
  main.enable({1123, 1124}, open);
  main.text({1123}, "4000");
  main.text({1124}, "8000");
  main.enable({1122}, false);
  main.enable({1130, 1131, 1132});
  main.check({1131});
  main.enable({1133, 1134, 1135, 1136});
  main.check({1135});
  main.enable({1137}, (v.width == 720 || v.width == 704) && (v.height == 576 || v.height == 480));
  s.panscanon = false;
  main.enable({1140, 1141, 1142, 1143});
  main.check({1141});
  s.smp = v.nproc > 1;
  main.check({1150}, s.smp);
  main.check({1152, 1153});
  main.enable({1154});
  main.text({1154}, "15");
  main.enable({1155});
  // Spin 1155 starts at 15 within 8..18, matching the "15" put into 1154.
  main.spin(1155, 8, 18, 15);
  main.check({1156, 1151, 1157}, false);
  main.enable({1101, 1102});

  pagectl s1(g.dlg.page(104));
  s1.enable({1201, 1202, 1203, 1204});
  s1.check({1201});
  s1.enable({1205, 1206});
  s1.check({1205});
  s1.enable({1211});
  s1.check({1211}, false);
  s1.text({1212}, "5.000");
  s1.enable({1212}, false);
  s1.check({1214}, false);
  s1.enable({1214}, false);
  s1.text({1213}, "1.00");
  s1.enable({1213, 1217}, false);
  // Position 9 is the factor 1.0 in applyini's table, matching the "1.00" text.
  s1.spin(1217, 1, 32, 9);
  s1.text({1216}, "1.00");
  s1.enable({1216, 1218}, false);
  s1.spin(1218, 1, 32, 9);
  s1.spin(1230, 0, v.aqmax, 2);
  s1.text({1231}, "2");
  s1.enable({1240, 1241, 1242});
  s1.check({1241});
  s1.text({1243, 1244}, "2");
  s1.enable({1243, 1244}, false);
  s1.text({1208}, "15");
  s1.enable({1208}, false);
  s1.text({1207}, "2");
  s1.enable({1207}, false);
  s1.enable({1209}, false);
  s1.spin(1209, 1, 36, 15);
  s1.enable({1210}, false);
  // The B-frame limit is set before it bounds spin 1210; applyini later raises it to 3 for "*B3".
  s.maxbframes = 2;
  s1.spin(1210, 0, s.maxbframes, 2);

  pagectl s2(g.dlg.page(105));
  s2.text({1306}, "0");
  s2.text({1305}, "1.00");
  s2.text({1316}, "5");
  s2.check({1308});
  s2.check({1313, 1314, 1315, 1312}, false);
  s2.check({1307});
  s2.check({1310}, false);
  s2.enable({1310});
  s2.check({1309, 1311}, false);
  s2.text({1322, 1323, 1324}, "0");
  s2.spin(1320, 0, v.lgmax, 0);
  s2.text({1321}, "0");
  s2.enable({1329});
  s2.text({1329}, "AUTO");
  s2.enable({1328});
  s2.text({1328}, "DEFAULT");
  s2.enable({1325});
  s2.text({1325}, "AUTO");
  s2.check({1327, 1317}, false);

  pagectl s3(g.dlg.page(106));
  s3.check({1414});
  s3.enable({1419}, false);
  s3.check({1420});
  s3.check({1430});
  s3.enable({1432}, false);
  s3.text({1401, 1402, 1403, 1404}, "0");
  s3.text({1424}, "");
  s3.check({1426}, false);
  s3.text({1429}, "");

  pagectl mtx(g.dlg.page(107));
  mtx.check({1507}, false);
  mtx.enable({1501});
  mtx.check({1501});
  mtx.enable({1503});
  mtx.text({1503}, "MPEG");
  mtx.enable({1504, 1505, 1506}, false);

  // Each preview page's slider restarts at position 0 over the video's slider range.
  for (int page : {108, 109, 110}) pagectl(g.dlg.page(page)).spin(1611, 0, v.sliderrange, 0);
  // zonefactor turns this text into 1.0 when a zone is set.
  pagectl(g.dlg.page(109)).text({1711}, "1.0");

  // These are set before setmatrix and mtxenable, which read them.
  s.aspect = 3;
  s.matrixno = 1;
  s.colour = 0;
  setmatrix(g);
  mtxenable(g, false);
  showfilesize(g);
  showvideoinfo(g);
}

}  // namespace ostrel
