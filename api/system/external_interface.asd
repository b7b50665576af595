// sprax.external.ExternalInterface: calls between content and the
// container that hosts the player. The natives (external_interface_class.h)
// answer availability, register callbacks in the player's list and hand
// requests to the host; the compiled half (external_interface_compiled.cpp)
// turns values into the XML and host-script encodings and back.

package sprax.external {

[native(cls="ExternalInterfaceClass")]
public final class ExternalInterface {
    [recipe(ctor)] public function ExternalInterface();

    public static var marshallExceptions:Boolean = false;

    [native] public static function get available():Boolean;
    [native] public static function get objectID():String;
    [native] private static function get activeX():Boolean;

    public static function addCallback(functionName:String, closure:Function):void activation {
        var closure:Function;
        closure wrapper(request:String, args:Array):String;
    }
    public static function call(functionName:String, ...arguments):*;

    [native] private static function _initJS():void;
    [native] private static function _addCallback(functionName:String, closure:Function):void;
    [native] private static function _evalJS(expression:String):String;
    [native] private static function _callOut(request:String):String;
    [native] private static function _getPropNames(obj:Object):Array;

    [arguments] private static function _callIn(closure:Function, request:String, args:Array):String;
    private static function _toXML(value:*):String;
    private static function _arrayToXML(obj:Array):String;
    private static function _objectToXML(obj:*):String;
    private static function _argumentsToXML(obj:Array):String;
    private static function _escapeXML(s:String):String;
    private static function _toAS(obj:*):*;
    private static function _arrayToAS(obj:*):Array;
    private static function _objectToAS(obj:*):*;
    private static function _argumentsToAS(obj:*):Array;
    private static function _toJS(value:*):String;
    private static function _arrayToJS(value:Array):String;
    private static function _objectToJS(obj:*):String;
}

}
