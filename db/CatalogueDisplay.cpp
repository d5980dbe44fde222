// Statements of the display in both dialects.
// Entries of the statement catalogue; see Catalogue.h.

#include "db/Catalogue.h"

namespace triage::db {

// Room lists are bound one parameter per room number: "{ROOM_SLOTS}" becomes as many slots
// ckbh01, ckbh02, … as the window's list has rooms (kRoomSlots, Catalogue.h); the catalogue's
// test counts them in the text as sent.
//
// The SQLite lines use the embedded engine's sysdate() only as a time value for SQLite's own
// strftime (which takes an ISO date text as well as a Julian day number), CASE in place of
// decode, and LIMIT in place of rownum; substrb stays, since it counts the bytes of the GBK
// form as Oracle does. Oracle's empty text is NULL, so the SQLite lines treat '' like NULL
// where the Oracle text relies on nvl.

namespace {

// The queue of one doctor: four entries that differ only in the filter line, chosen by
// whether waiting patients are listed (SFXSHZ) and by the show mode (SFXSZS). The row bound
// "{MAX}" is the stored MAX setting: at most MAX - 1 rows.
Statement QueueStatement(std::string_view name, std::string_view filter) {
  return {
      name,
      {"select b.BRXM00,a.HZZT00,a.HZXHMC,a.HZQSSJ from (select BRID00,",
       "decode(HZZT00,'4','4','5','0','7','1','1','5','0') HZZT00,",
       "decode(HZLB00,'2',HZXHMC,decode(substrb(HZXHMC,2,1),'0',substrb(HZXHMC,3,2),substrb("
       "HZXHMC,2,3))) HZXHMC,HZQSSJ from SF_HZBR00 where ",
       " ','|| trim(:zsbh) ||',' like '%,'||trim(to_char(JZZS00))||',%' ", filter,
       " and HZQSRQ=to_char(SYSDATE,'YYYYMMDD') and GHYS00= :ygbh00 ",
       " order by decode(HZZT00,'4','4','5','0','7','1','1','5','0') desc,DLXH00) a,BM_BRXXB0 b",
       "where a.BRID00=b.BRID00 and rownum<{MAX}"},
      {"select b.BRXM00,a.HZZT00,a.HZXHMC,a.HZQSSJ from (select BRID00,DLXH00,",
       "case HZZT00 when '4' then '4' when '5' then '0' when '7' then '1' when '1' then '5'"
       " else '0' end HZZT00,",
       "case when HZLB00='2' then HZXHMC when substrb(HZXHMC,2,1)='0' then substrb(HZXHMC,3,2)"
       " else substrb(HZXHMC,2,3) end HZXHMC,HZQSSJ from SF_HZBR00 where ",
       " ','|| trim(:zsbh) ||',' like '%,'||trim(cast(JZZS00 as text))||',%' ", filter,
       " and HZQSRQ=strftime('%Y%m%d',sysdate()) and GHYS00= :ygbh00 ", ") a,BM_BRXXB0 b",
       "where a.BRID00=b.BRID00 order by a.HZZT00 desc,a.DLXH00 nulls last limit {MAX}-1"}};
}

}  // namespace

std::span<const Statement> DisplayStatements() {
  static const std::vector<Statement> kStatements = {
      {"FZ_ROOM_NAME",
       {"select trim(CKMC00) CKMC00 from BM_CKBM00 where FLAG00='4' and CKBH00 in",
        " ({ROOM_SLOTS})", " and rownum=1"},
       {"select trim(CKMC00) CKMC00 from BM_CKBM00 where FLAG00='4' and CKBH00 in",
        " ({ROOM_SLOTS})", " limit 1"}},
      {"FZ_CALL_TEXT",
       {" select trim(VALUE0) JZMC00 from XT_XTCS00 where NAME00='FZ_JZMC00' and rownum=1"},
       {" select trim(VALUE0) JZMC00 from XT_XTCS00 where NAME00='FZ_JZMC00' limit 1"}},
      {"FZ_WAIT_TEXT",
       {" select trim(VALUE0) HZMC00 from XT_XTCS00 where NAME00='FZ_HZMC00' and rownum=1"},
       {" select trim(VALUE0) HZMC00 from XT_XTCS00 where NAME00='FZ_HZMC00' limit 1"}},
      {"FZ_ROOM_STATE",
       {"select ZT0000 from BM_CKBM00 where ZT0000<>'2' and CKBH00 in", " ({ROOM_SLOTS})"},
       {"select ZT0000 from BM_CKBM00 where ZT0000<>'2' and CKBH00 in", " ({ROOM_SLOTS})"}},
      // Schedule times are compared as 'HH24:MI:SS' texts of the schedule's day: an hour ahead
      // that falls on tomorrow compares as '24:00:00' (every schedule of today has started), a
      // grace that reaches back into yesterday as '00:00:00' (none of today's has ended).
      {"FZ_DOCTOR_ON_DUTY",
       {"select * from (select a.YGBH00,a.XKH000,trim(a.ZWXM00) ZWXM00,b.YSLBMC,d.CKMC00,",
        "decode(a.YGBH00,:oldygbh,5,decode(a.YGBH00,:old2,4,decode(a.YGBH00,:old3,3,decode(a."
        "YGBH00,:old4,2,decode(a.YGBH00,:old5,1,0))))) ZT0000",
        " from BM_YGBM00 a,BM_YSLB00 b,SF_YSGHHB c,BM_CKBM00 d where a.YSLB00=b.YSLB00(+)",
        " and a.YGBH00=c.GHYSBH and c.GHMZSJ=to_char(SYSDATE,'YYYYMMDD') and "
        "nvl(c.XSPXS0,'1')='1' and ",
        " decode(trunc(SYSDATE+1/24),trunc(SYSDATE),to_char(SYSDATE+1/24,'HH24:MI:SS'),"
        "'24:00:00')>c.GHQSSJ and decode(trunc(SYSDATE-( :YCSJ /48)),trunc(SYSDATE),"
        "to_char(SYSDATE-( :YCSJ /48),'HH24:MI:SS'),'00:00:00')<=c.GHJSSJ",
        " and ','||trim(:ZSBH)||',' like '%,'||trim(to_char(c.GHHZCK))||',%' ",
        " and c.GHHZCK=d.CKBH00 order by ",
        "decode(a.YGBH00,:oldygbh,5,decode(a.YGBH00,:old2,4,decode(a.YGBH00,:old3,3,decode(a."
        "YGBH00,:old4,2,decode(a.YGBH00,:old5,1,0)))))) where rownum=1"},
       {"select a.YGBH00,a.XKH000,trim(a.ZWXM00) ZWXM00,b.YSLBMC,d.CKMC00,",
        "case a.YGBH00 when :oldygbh then 5 when :old2 then 4 when :old3 then 3 when :old4 then 2"
        " when :old5 then 1 else 0 end ZT0000",
        " from BM_YGBM00 a left join BM_YSLB00 b on a.YSLB00=b.YSLB00,SF_YSGHHB c,BM_CKBM00 d",
        " where a.YGBH00=c.GHYSBH and c.GHMZSJ=strftime('%Y%m%d',sysdate()) and "
        "coalesce(nullif(c.XSPXS0,''),'1')='1' and ",
        " (case date(sysdate(),'+1 hours') when date(sysdate()) then strftime('%H:%M:%S',"
        "sysdate(),'+1 hours') else '24:00:00' end)>c.GHQSSJ and (case date(sysdate(),"
        "printf('%+d minutes',-30*( :YCSJ ))) when date(sysdate()) then strftime('%H:%M:%S',"
        "sysdate(),printf('%+d minutes',-30*( :YCSJ ))) else '00:00:00' end)<=c.GHJSSJ",
        " and ','||trim(:ZSBH)||',' like '%,'||trim(cast(c.GHHZCK as text))||',%' ",
        " and c.GHHZCK=d.CKBH00 order by ",
        "case a.YGBH00 when :oldygbh then 5 when :old2 then 4 when :old3 then 3 when :old4 then 2"
        " when :old5 then 1 else 0 end limit 1"}},
      // Today's called entries (HZZT00 '4') in a window's rooms, whatever their doctor: what the
      // voice announces, with the calling doctor as the doctor page shows them. The number
      // follows the queue rows' rule; a room or doctor without its row still comes back, with
      // empty names.
      {"FZ_CALLS",
       {"select a.BRID00,a.GHYS00,a.JZZS00,trim(c.CKMC00) CKMC00,trim(d.ZWXM00) ZWXM00,"
        "d.XKH000,e.YSLBMC,b.BRXM00,",
        "decode(a.HZLB00,'2',a.HZXHMC,decode(substrb(a.HZXHMC,2,1),'0',substrb(a.HZXHMC,3,2),"
        "substrb(a.HZXHMC,2,3))) HZXHMC,a.HZQSSJ",
        " from SF_HZBR00 a,BM_CKBM00 c,BM_YGBM00 d,BM_YSLB00 e,BM_BRXXB0 b",
        " where a.HZZT00='4' and a.HZQSRQ=to_char(SYSDATE,'YYYYMMDD') and a.JZZS00 in",
        " ({ROOM_SLOTS})",
        " and a.BRID00=b.BRID00 and a.JZZS00=c.CKBH00(+) and a.GHYS00=d.YGBH00(+)"
        " and d.YSLB00=e.YSLB00(+)",
        " order by a.DLXH00,a.BRID00,a.GHYS00"},
       {"select a.BRID00,a.GHYS00,a.JZZS00,trim(c.CKMC00) CKMC00,trim(d.ZWXM00) ZWXM00,"
        "d.XKH000,e.YSLBMC,b.BRXM00,",
        "case when a.HZLB00='2' then a.HZXHMC when substrb(a.HZXHMC,2,1)='0' then "
        "substrb(a.HZXHMC,3,2) else substrb(a.HZXHMC,2,3) end HZXHMC,a.HZQSSJ",
        " from SF_HZBR00 a join BM_BRXXB0 b on a.BRID00=b.BRID00",
        " left join BM_CKBM00 c on a.JZZS00=c.CKBH00 left join BM_YGBM00 d on a.GHYS00=d.YGBH00",
        " left join BM_YSLB00 e on d.YSLB00=e.YSLB00",
        " where a.HZZT00='4' and a.HZQSRQ=strftime('%Y%m%d',sysdate()) and a.JZZS00 in",
        " ({ROOM_SLOTS})", " order by a.DLXH00 nulls last,a.BRID00,a.GHYS00"}},
      QueueStatement("FZ_QUEUE_CALLED", " and HZZT00 in ('4')"),
      QueueStatement("FZ_QUEUE_CALLED_WAITING", " and HZZT00 in ('4','0')"),
      QueueStatement("FZ_QUEUE_CALLED_CONSULTING", " and HZZT00 in ('4','1')"),
      QueueStatement("FZ_QUEUE_CALLED_WAITING_CONSULTING", " and HZZT00 in ('4','0','1')"),
  };
  return kStatements;
}

}  // namespace triage::db
