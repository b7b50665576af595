// The Date class. A native DateObject holds the time value; every field
// getter is a native that reads one field code, every field setter hands its
// actual arguments (through apply and the arguments object) to one of
// fourteen private natives, and the text methods pick one of seven forms.

package {

[native(cls="DateClass", instance="DateObject")]
[cinit(compiled)]
public final dynamic class Date {
    public static const length:int = 7;

    [native] public static function parse(s:*):Number;
    [native] public static function UTC(year:*, month:*, date:* = 1, hours:* = 0, minutes:* = 0,
                                        seconds:* = 0, ms:* = 0, ...rest):Number;

    [native] AS3 function valueOf():Number;
    [native] private function _toString(index:int):String;
    [native] private function _setTime(value:Number):Number;
    [native] private function _get(index:int):Number;

    // Field getters (field codes 0 to 17 in this order).
    [native] AS3 function getUTCFullYear():Number;
    [native] AS3 function getUTCMonth():Number;
    [native] AS3 function getUTCDate():Number;
    [native] AS3 function getUTCDay():Number;
    [native] AS3 function getUTCHours():Number;
    [native] AS3 function getUTCMinutes():Number;
    [native] AS3 function getUTCSeconds():Number;
    [native] AS3 function getUTCMilliseconds():Number;
    [native] AS3 function getFullYear():Number;
    [native] AS3 function getMonth():Number;
    [native] AS3 function getDate():Number;
    [native] AS3 function getDay():Number;
    [native] AS3 function getHours():Number;
    [native] AS3 function getMinutes():Number;
    [native] AS3 function getSeconds():Number;
    [native] AS3 function getMilliseconds():Number;
    [native] AS3 function getTimezoneOffset():Number;
    [native] AS3 function getTime():Number;

    // Field setters: indices 1 to 7 local, -1 to -7 UTC.
    [native] private function _setFullYear(...rest):Number;
    [native] private function _setMonth(...rest):Number;
    [native] private function _setDate(...rest):Number;
    [native] private function _setHours(...rest):Number;
    [native] private function _setMinutes(...rest):Number;
    [native] private function _setSeconds(...rest):Number;
    [native] private function _setMilliseconds(...rest):Number;
    [native] private function _setUTCFullYear(...rest):Number;
    [native] private function _setUTCMonth(...rest):Number;
    [native] private function _setUTCDate(...rest):Number;
    [native] private function _setUTCHours(...rest):Number;
    [native] private function _setUTCMinutes(...rest):Number;
    [native] private function _setUTCSeconds(...rest):Number;
    [native] private function _setUTCMilliseconds(...rest):Number;

    AS3 function setTime(t:* = undefined):Number;
    AS3 function toString():String;
    AS3 function toDateString():String;
    AS3 function toTimeString():String;
    AS3 function toLocaleString():String;
    AS3 function toLocaleDateString():String;
    AS3 function toLocaleTimeString():String;
    AS3 function toUTCString():String;

    // Each passes exactly the arguments given, so each takes the arguments
    // object.
    [arguments] AS3 function setFullYear(year:* = undefined, month:* = undefined, date:* = undefined):Number;
    [arguments] AS3 function setMonth(month:* = undefined, date:* = undefined):Number;
    [arguments] AS3 function setDate(date:* = undefined):Number;
    [arguments] AS3 function setHours(hours:* = undefined, minutes:* = undefined, seconds:* = undefined, ms:* = undefined):Number;
    [arguments] AS3 function setMinutes(minutes:* = undefined, seconds:* = undefined, ms:* = undefined):Number;
    [arguments] AS3 function setSeconds(seconds:* = undefined, ms:* = undefined):Number;
    [arguments] AS3 function setMilliseconds(ms:* = undefined):Number;
    [arguments] AS3 function setUTCFullYear(year:* = undefined, month:* = undefined, date:* = undefined):Number;
    [arguments] AS3 function setUTCMonth(month:* = undefined, date:* = undefined):Number;
    [arguments] AS3 function setUTCDate(date:* = undefined):Number;
    [arguments] AS3 function setUTCHours(hours:* = undefined, minutes:* = undefined, seconds:* = undefined, ms:* = undefined):Number;
    [arguments] AS3 function setUTCMinutes(minutes:* = undefined, seconds:* = undefined, ms:* = undefined):Number;
    [arguments] AS3 function setUTCSeconds(seconds:* = undefined, ms:* = undefined):Number;
    [arguments] AS3 function setUTCMilliseconds(ms:* = undefined):Number;

    // Accessors: direct calls of Date's own AS3 methods.
    [recipe(forward="getFullYear")] public function get fullYear():Number;
    public function set fullYear(value:Number):void;
    [recipe(forward="getMonth")] public function get month():Number;
    public function set month(value:Number):void;
    [recipe(forward="getDate")] public function get date():Number;
    public function set date(value:Number):void;
    [recipe(forward="getHours")] public function get hours():Number;
    public function set hours(value:Number):void;
    [recipe(forward="getMinutes")] public function get minutes():Number;
    public function set minutes(value:Number):void;
    [recipe(forward="getSeconds")] public function get seconds():Number;
    public function set seconds(value:Number):void;
    [recipe(forward="getMilliseconds")] public function get milliseconds():Number;
    public function set milliseconds(value:Number):void;
    [recipe(forward="getUTCFullYear")] public function get fullYearUTC():Number;
    public function set fullYearUTC(value:Number):void;
    [recipe(forward="getUTCMonth")] public function get monthUTC():Number;
    public function set monthUTC(value:Number):void;
    [recipe(forward="getUTCDate")] public function get dateUTC():Number;
    public function set dateUTC(value:Number):void;
    [recipe(forward="getUTCHours")] public function get hoursUTC():Number;
    public function set hoursUTC(value:Number):void;
    [recipe(forward="getUTCMinutes")] public function get minutesUTC():Number;
    public function set minutesUTC(value:Number):void;
    [recipe(forward="getUTCSeconds")] public function get secondsUTC():Number;
    public function set secondsUTC(value:Number):void;
    [recipe(forward="getUTCMilliseconds")] public function get millisecondsUTC():Number;
    public function set millisecondsUTC(value:Number):void;
    [recipe(forward="getTime")] public function get time():Number;
    public function set time(value:Number):void;
    [recipe(forward="getTimezoneOffset")] public function get timezoneOffset():Number;
    [recipe(forward="getDay")] public function get day():Number;
    [recipe(forward="getUTCDay")] public function get dayUTC():Number;

    // The work is done by the class object's construct.
    [recipe(ctor)] public function Date(year:* = undefined, month:* = undefined, date:* = undefined,
                                        hours:* = undefined, minutes:* = undefined,
                                        seconds:* = undefined, ms:* = undefined);

    // Prototype functions, in the order the class initialiser creates them;
    // each coerces this to Date first.
    closure setTime(t:* = undefined):Number;
    closure valueOf():*;
    closure toString():String;
    closure toDateString():String;
    closure toTimeString():String;
    closure toLocaleString():String;
    closure toLocaleDateString():String;
    closure toLocaleTimeString():String;
    closure toUTCString():String;
    closure getUTCFullYear():Number;
    closure getUTCMonth():Number;
    closure getUTCDate():Number;
    closure getUTCDay():Number;
    closure getUTCHours():Number;
    closure getUTCMinutes():Number;
    closure getUTCSeconds():Number;
    closure getUTCMilliseconds():Number;
    closure getFullYear():Number;
    closure getMonth():Number;
    closure getDate():Number;
    closure getDay():Number;
    closure getHours():Number;
    closure getMinutes():Number;
    closure getSeconds():Number;
    closure getMilliseconds():Number;
    closure getTimezoneOffset():Number;
    closure getTime():Number;
    [arguments] closure setFullYear(year:* = undefined, month:* = undefined, date:* = undefined):Number;
    [arguments] closure setMonth(month:* = undefined, date:* = undefined):Number;
    [arguments] closure setDate(date:* = undefined):Number;
    [arguments] closure setHours(hours:* = undefined, minutes:* = undefined, seconds:* = undefined, ms:* = undefined):Number;
    [arguments] closure setMinutes(minutes:* = undefined, seconds:* = undefined, ms:* = undefined):Number;
    [arguments] closure setSeconds(seconds:* = undefined, ms:* = undefined):Number;
    [arguments] closure setMilliseconds(ms:* = undefined):Number;
    [arguments] closure setUTCFullYear(year:* = undefined, month:* = undefined, date:* = undefined):Number;
    [arguments] closure setUTCMonth(month:* = undefined, date:* = undefined):Number;
    [arguments] closure setUTCDate(date:* = undefined):Number;
    [arguments] closure setUTCHours(hours:* = undefined, minutes:* = undefined, seconds:* = undefined, ms:* = undefined):Number;
    [arguments] closure setUTCMinutes(minutes:* = undefined, seconds:* = undefined, ms:* = undefined):Number;
    [arguments] closure setUTCSeconds(seconds:* = undefined, ms:* = undefined):Number;
    [arguments] closure setUTCMilliseconds(ms:* = undefined):Number;
}

} // package
