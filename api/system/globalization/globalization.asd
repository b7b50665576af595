// sprax.globalization: locale-sensitive comparison, date, number and currency
// formatting and parsing, locale ids and case conversion. The stateful
// classes keep their state in native objects over the locale service
// (api/system/globalization/*_object.h); their constructors, compiled in
// globalization_compiled.cpp, hand every argument to the native ctor, which
// makes all the checks. The constant classes hold the strings the natives
// compare by identity.

package sprax.globalization {

public final class CollatorMode {
    public static const SORTING:String = "sorting";
    public static const MATCHING:String = "matching";

    [recipe(empty)] public function CollatorMode();
}

public final class DateTimeNameContext {
    public static const FORMAT:String = "format";
    public static const STANDALONE:String = "standalone";

    [recipe(empty)] public function DateTimeNameContext();
}

public final class DateTimeNameStyle {
    public static const FULL:String = "full";
    public static const LONG_ABBREVIATION:String = "longAbbreviation";
    public static const SHORT_ABBREVIATION:String = "shortAbbreviation";

    [recipe(empty)] public function DateTimeNameStyle();
}

public final class DateTimeStyle {
    public static const CUSTOM:String = "custom";
    public static const LONG:String = "long";
    public static const MEDIUM:String = "medium";
    public static const SHORT:String = "short";
    public static const NONE:String = "none";

    [recipe(empty)] public function DateTimeStyle();
}

public final class LastOperationStatus {
    public static const NO_ERROR:String = "noError";
    public static const USING_FALLBACK_WARNING:String = "usingFallbackWarning";
    public static const USING_DEFAULT_WARNING:String = "usingDefaultWarning";
    public static const PARSE_ERROR:String = "parseError";
    public static const UNSUPPORTED_ERROR:String = "unsupportedError";
    public static const ERROR_CODE_UNKNOWN:String = "errorCodeUnknown";
    public static const PATTERN_SYNTAX_ERROR:String = "patternSyntaxError";
    public static const MEMORY_ALLOCATION_ERROR:String = "memoryAllocationError";
    public static const ILLEGAL_ARGUMENT_ERROR:String = "illegalArgumentError";
    public static const BUFFER_OVERFLOW_ERROR:String = "bufferOverflowError";
    public static const INVALID_ATTR_VALUE:String = "invalidAttrValue";
    public static const NUMBER_OVERFLOW_ERROR:String = "numberOverflowError";
    public static const INVALID_CHAR_FOUND:String = "invalidCharFound";
    public static const TRUNCATED_CHAR_FOUND:String = "truncatedCharFound";
    public static const INDEX_OUT_OF_BOUNDS_ERROR:String = "indexOutOfBoundsError";
    public static const PLATFORM_API_FAILED:String = "platformAPIFailed";
    public static const UNEXPECTED_TOKEN:String = "unexpectedToken";

    [recipe(empty)] public function LastOperationStatus();
}

// The code point of the digit zero of each digit set.
public final class NationalDigitsType {
    public static const EUROPEAN:uint = 0x30;
    public static const ARABIC_INDIC:uint = 0x660;
    public static const EXTENDED_ARABIC_INDIC:uint = 0x6F0;
    public static const NKO:uint = 0x7C0;
    public static const DEVANAGARI:uint = 0x966;
    public static const BENGALI:uint = 0x9E6;
    public static const GURMUKHI:uint = 0xA66;
    public static const GUJARATI:uint = 0xAE6;
    public static const ORIYA:uint = 0xB66;
    public static const TAMIL:uint = 0xBE6;
    public static const TELUGU:uint = 0xC66;
    public static const KANNADA:uint = 0xCE6;
    public static const MALAYALAM:uint = 0xD66;
    public static const THAI:uint = 0xE50;
    public static const LAO:uint = 0xED0;
    public static const TIBETAN:uint = 0xF20;
    public static const MYANMAR:uint = 0x1040;
    public static const MYANMAR_SHAN:uint = 0x1090;
    public static const KHMER:uint = 0x17E0;
    public static const MONGOLIAN:uint = 0x1810;
    public static const LIMBU:uint = 0x1946;
    public static const NEW_TAI_LUE:uint = 0x19D0;
    public static const BALINESE:uint = 0x1B50;
    public static const SUNDANESE:uint = 0x1BB0;
    public static const LEPCHA:uint = 0x1C40;
    public static const OL_CHIKI:uint = 0x1C50;
    public static const VAI:uint = 0xA620;
    public static const SAURASHTRA:uint = 0xA8D0;
    public static const KAYAH_LI:uint = 0xA900;
    public static const CHAM:uint = 0xAA50;
    public static const FULL_WIDTH:uint = 0xFF10;
    public static const OSMANYA:uint = 0x104A0;

    [recipe(empty)] public function NationalDigitsType();
}

[native(cls="CollatorClass", instance="CollatorObject")]
public final class Collator {
    public function Collator(requestedLocaleIDName:String, initialMode:String = "sorting");
    [native] private function ctor(requestedLocaleIDName:String, initialMode:String):void;

    [native] public static function getAvailableLocaleIDNames():Vector.<String>;
    [native] public function get ignoreCase():Boolean;
    [native] public function set ignoreCase(value:Boolean):void;
    [native] public function get ignoreDiacritics():Boolean;
    [native] public function set ignoreDiacritics(value:Boolean):void;
    [native] public function get ignoreKanaType():Boolean;
    [native] public function set ignoreKanaType(value:Boolean):void;
    [native] public function get ignoreSymbols():Boolean;
    [native] public function set ignoreSymbols(value:Boolean):void;
    [native] public function get ignoreCharacterWidth():Boolean;
    [native] public function set ignoreCharacterWidth(value:Boolean):void;
    [native] public function get numericComparison():Boolean;
    [native] public function set numericComparison(value:Boolean):void;
    [native] public function compare(string1:String, string2:String):int;
    [native] public function equals(string1:String, string2:String):Boolean;
    [native] public function get lastOperationStatus():String;
    [native] public function get actualLocaleIDName():String;
    [native] public function get requestedLocaleIDName():String;
}

[native(cls="CurrencyParseResultClass", instance="CurrencyParseResultObject")]
public final class CurrencyParseResult {
    public function CurrencyParseResult(value:Number = NaN, symbol:String = "");
    [native] private function ctor(value:Number, symbol:String):void;

    [native] public function get value():Number;
    [native] public function get currencyString():String;
}

[native(cls="CurrencyFormatterClass", instance="CurrencyFormatterObject")]
public final class CurrencyFormatter {
    public function CurrencyFormatter(requestedLocaleIDName:String);
    [native] private function ctor(requestedLocaleIDName:String):void;

    [native] public static function getAvailableLocaleIDNames():Vector.<String>;
    [native] public function get currencyISOCode():String;
    [native] public function get currencySymbol():String;
    [native] public function setCurrency(currencyISOCode:String, currencySymbol:String):void;
    public function format(value:Number, withCurrencySymbol:Boolean = false):String;
    [native] public function formattingWithCurrencySymbolIsSafe(requestedISOCode:String):Boolean;
    [native] public function parse(inputString:String):CurrencyParseResult;
    [native] public function get lastOperationStatus():String;
    [native] public function get requestedLocaleIDName():String;
    [native] public function get actualLocaleIDName():String;
    [native] public function get fractionalDigits():int;
    [native] public function set fractionalDigits(value:int):void;
    [native] public function get useGrouping():Boolean;
    [native] public function set useGrouping(value:Boolean):void;
    [native] public function get groupingPattern():String;
    [native] public function set groupingPattern(value:String):void;
    [native] public function get digitsType():uint;
    [native] public function set digitsType(value:uint):void;
    [native] public function get decimalSeparator():String;
    [native] public function set decimalSeparator(value:String):void;
    [native] public function get groupingSeparator():String;
    [native] public function set groupingSeparator(value:String):void;
    [native] public function get negativeSymbol():String;
    [native] public function set negativeSymbol(value:String):void;
    [native] public function get negativeCurrencyFormat():uint;
    [native] public function set negativeCurrencyFormat(value:uint):void;
    [native] public function get positiveCurrencyFormat():uint;
    [native] public function set positiveCurrencyFormat(value:uint):void;
    [native] public function get leadingZero():Boolean;
    [native] public function set leadingZero(value:Boolean):void;
    [native] public function get trailingZeros():Boolean;
    [native] public function set trailingZeros(value:Boolean):void;
    [native] private function formatImplementation(value:Number, withCurrencySymbol:Boolean):String;
}

[native(cls="DateTimeFormatterClass", instance="DateTimeFormatterObject")]
public final class DateTimeFormatter {
    public function DateTimeFormatter(requestedLocaleIDName:String, dateStyle:String = "long",
                                      timeStyle:String = "long");
    [native] private function ctor(requestedLocaleIDName:String, dateStyle:String, timeStyle:String):void;

    [native] public static function getAvailableLocaleIDNames():Vector.<String>;
    [native] public function setDateTimeStyles(dateStyle:String, timeStyle:String):void;
    [native] public function getTimeStyle():String;
    [native] public function getDateStyle():String;
    [native] public function get lastOperationStatus():String;
    [native] public function get requestedLocaleIDName():String;
    [native] public function get actualLocaleIDName():String;
    public function format(dateTime:Date):String;
    public function formatUTC(dateTime:Date):String;
    [native] private function formatImplementation(dateTime:Date, utc:Boolean):String;
    [native] public function getMonthNames(nameStyle:String = "full", context:String = "standalone"):Vector.<String>;
    [native] public function getWeekdayNames(nameStyle:String = "full", context:String = "standalone"):Vector.<String>;
    [native] public function getFirstWeekday():int;
    [native] public function getDateTimePattern():String;
    [native] public function setDateTimePattern(pattern:String):void;
}

[native(cls="LocaleIDClass", instance="LocaleIDObject")]
public final class LocaleID {
    public static const DEFAULT:String = "i-default";

    public function LocaleID(name:String);
    [native] private function ctor(name:String):void;

    [native] public static function determinePreferredLocales(want:Vector.<String>, have:Vector.<String>,
                                                             keyword:String = "userinterface"):Vector.<String>;
    [native] public function getLanguage():String;
    [native] public function getRegion():String;
    [native] public function getScript():String;
    [native] public function getVariant():String;
    [native] public function get name():String;
    [native] public function getKeysAndValues():Object;
    [native] public function get lastOperationStatus():String;
    [native] public function isRightToLeft():Boolean;
}

[native(cls="NumberParseResultClass", instance="NumberParseResultObject")]
public final class NumberParseResult {
    public function NumberParseResult(value:Number = NaN, startIndex:int = 2147483647, endIndex:int = 2147483647);
    [native] private function ctor(value:Number, startIndex:int, endIndex:int):void;

    [native] public function get value():Number;
    [native] public function get startIndex():int;
    [native] public function get endIndex():int;
}

[native(cls="NumberFormatterClass", instance="NumberFormatterObject")]
public final class NumberFormatter {
    public function NumberFormatter(requestedLocaleIDName:String);
    [native] private function ctor(requestedLocaleIDName:String):void;

    [native] public static function getAvailableLocaleIDNames():Vector.<String>;
    [native] public function get lastOperationStatus():String;
    [native] public function get requestedLocaleIDName():String;
    [native] public function get actualLocaleIDName():String;
    [native] public function get fractionalDigits():int;
    [native] public function set fractionalDigits(value:int):void;
    [native] public function get useGrouping():Boolean;
    [native] public function set useGrouping(value:Boolean):void;
    [native] public function get groupingPattern():String;
    [native] public function set groupingPattern(value:String):void;
    [native] public function get digitsType():uint;
    [native] public function set digitsType(value:uint):void;
    [native] public function get decimalSeparator():String;
    [native] public function set decimalSeparator(value:String):void;
    [native] public function get groupingSeparator():String;
    [native] public function set groupingSeparator(value:String):void;
    [native] public function get negativeSymbol():String;
    [native] public function set negativeSymbol(value:String):void;
    [native] public function get negativeNumberFormat():uint;
    [native] public function set negativeNumberFormat(value:uint):void;
    [native] public function get leadingZero():Boolean;
    [native] public function set leadingZero(value:Boolean):void;
    [native] public function get trailingZeros():Boolean;
    [native] public function set trailingZeros(value:Boolean):void;
    [native] public function parse(parseString:String):NumberParseResult;
    [native] public function parseNumber(parseString:String):Number;
    [native] public function formatInt(value:int):String;
    [native] public function formatUint(value:uint):String;
    [native] public function formatNumber(value:Number):String;
}

[native(cls="StringToolsClass", instance="StringToolsObject")]
public final class StringTools {
    public function StringTools(requestedLocaleIDName:String);
    [native] private function ctor(requestedLocaleIDName:String):void;

    [native] public static function getAvailableLocaleIDNames():Vector.<String>;
    [native] public function get lastOperationStatus():String;
    [native] public function get requestedLocaleIDName():String;
    [native] public function get actualLocaleIDName():String;
    [native] public function toLowerCase(s:String):String;
    [native] public function toUpperCase(s:String):String;
}

}
