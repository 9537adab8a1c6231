// Deployment data: the issuing platforms this build accepts, in comparison order. A deployment
// changes this file only. Rows longer than 40 bytes are matched by what a key's 40-byte unit id
// can hold of them.
#include "token/AcceptedPlatforms.h"

namespace pj::token {

namespace {
// Test and demonstration keys are issued for this one.
const char kTestPlatform[] = "电子签章测试平台TEST";

const char* const kRows[] = {
    "甲乙平台",
    "蓝海电子招标采购交易平台",
    "青云公共资源交易平台",
    "云帆政府采购电子卖场",
    "星辰工程建设项目招标投标平台",
    "远山电子签章服务平台",
    "锦程招标网",
    "江屿建设工程交易中心",
    "北辰医药集中采购平台",
    "东澜国有产权交易平台",
    "南湖土地矿业权交易系统",
    // One provincial centre, one row per city.
    "虚构省公共资源交易中心电子招投标平台青岚",
    "虚构省公共资源交易中心电子招投标平台云溪",
    "虚构省公共资源交易中心电子招投标平台星河",
    "虚构省公共资源交易中心电子招投标平台落霞城",
    "虚构省公共资源交易中心电子招投标平台墨川",
    "虚构省公共资源交易中心电子招投标平台雁归",
    "虚构省公共资源交易中心电子招投标平台霁山",
    "虚构省公共资源交易中心电子招投标平台鹿鸣",
    "虚构省公共资源交易中心电子招投标平台澄湖",
    "虚构省公共资源交易中心电子招投标平台白鹭",
    "虚构省公共资源交易中心电子招投标平台千灯湾",
    "虚构省公共资源交易中心电子招投标平台松涛",
    "海晏电子招标投标交易平台",
    "川泽政府采购网",
    "岭南虚拟交易所",
    "明月工程招标代理平台",
    "远航eSign数字认证中心电子签章统一接入管理平台3",
    "清风企业采购平台",
    "白石电力物资招标平台",
    "紫金交通建设招标平台",
    "银杏水利工程交易平台",
    "碧波通信设备采购平台",
    "赤城教育装备采购平台",
    "玄武文旅项目招标平台",
    "金穗农业项目交易平台",
    "ZR-EBID 电子投标平台",
    kTestPlatform,
};
}  // namespace

AcceptedPlatformTable AcceptedPlatforms() { return {kRows, sizeof(kRows) / sizeof(kRows[0])}; }

const char* TestPlatform() { return kTestPlatform; }

}  // namespace pj::token
