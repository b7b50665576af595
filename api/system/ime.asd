// sprax.system.IME: the input-method editor, which this platform does not
// offer. The static members report that and ignore every request
// (ime_compiled.cpp); the native class only guards the construction of the
// one object System.ime hands out (zemplar::IMEClass, ime_class.h).

package sprax.system {

import sprax.events.EventDispatcher;

[native(cls="IMEClass", instance="IMEObject")]
public final class IME extends EventDispatcher {
    [recipe(ctor)] public function IME();

    public static function get enabled():Boolean;
    public static function set enabled(enabled:Boolean):void;
    public static function get conversionMode():String;
    public static function set conversionMode(mode:String):void;
    public static function setCompositionString(composition:String):void;
    public static function doConversion():void;
    public static function compositionSelectionChanged(start:int, end:int):void;
    public static function compositionAbandoned():void;
    public static function get isSupported():Boolean;
    [native] public static function set constructOK(construct:Boolean):void;
}

}
