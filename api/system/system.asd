// sprax.system.System: memory figures, the code-page switch, the virtual
// machine's version, pause, resume, exit and collection requests, the
// clipboard shortcut and the construction guard of runtime-only classes.
// Static only: zemplar::SystemClass (system_class.h) refuses construction
// and holds the natives; ime and totalMemory are compiled
// (system_compiled.cpp).

package sprax.system {

[native(cls="SystemClass")]
public final class System {
    // The one IME object, made by the first read of ime.
    private static var theIME:IME = null;

    [recipe(ctor)] public function System();

    public static function get ime():IME;
    public static function get totalMemory():uint;
    [native] public static function get totalMemoryNumber():Number;
    [native] public static function get freeMemory():Number;
    [native] public static function get privateMemory():Number;
    [native] public static function get currentTime():Number;
    [native] public static function get precise_startupTime():Number;
    [native] public static function get vmVersion():String;
    [native] public static function get useCodePage():Boolean;
    [native] public static function set useCodePage(value:Boolean):void;
    [native] public static function pause():void;
    [native] public static function resume():void;
    [native] public static function gc():void;
    [native] public static function exit(code:uint):void;
    [native] public static function setClipboard(string:String):void;
    [native] public static function nativeConstructionOnly(object:Object):void;
    [API(666, 667), native] public static function disposeXML(node:XML):void;
}

}
