// The display classes of sprax.display that are mostly or wholly compiled
// (display_compiled_classes.cpp): DUD1Movie (a movie of the older script
// model in the display list; this platform has no channel to such movies,
// so its natives of zemplar::Dud1MovieObject answer that none is
// available), the Scene and FrameLabel records a timeline describes itself
// with, and the constant classes of focus directions and colour correction.

package sprax.display {

import sprax.utils.ByteArray;

[native(cls="Dud1MovieClass", instance="Dud1MovieObject")]
public class DUD1Movie extends DisplayObject {
    private var callbackTable:Object;

    public function DUD1Movie();

    public function call(functionName:String, ...arguments):*;
    public function addCallback(functionName:String, closure:Function):void;
    private function _callAS3(functionName:String, data:ByteArray):void;
    [native] private function get _interopAvailable():Boolean;
    [native] private function _callAS2(functionName:String, arguments:ByteArray):void;
    [native] private function _setCallAS3(closure:Function):void;
}

public final class Scene {
    private var _name:String;
    private var _labels:Array;
    private var _numFrames:int;

    [recipe(ctor_store)] public function Scene(name:String, labels:Array, numFrames:int);

    [recipe(get=_name)] public function get name():String;
    [recipe(get=_labels)] public function get labels():Array;
    [recipe(get=_numFrames)] public function get numFrames():int;
}

public final class FrameLabel {
    private var _name:String;
    private var _frame:int;

    [recipe(ctor_store)] public function FrameLabel(name:String, frame:int);

    [recipe(get=_name)] public function get name():String;
    [recipe(get=_frame)] public function get frame():int;
}

public final class FocusDirection {
    public static const TOP:String = "top";
    public static const BOTTOM:String = "bottom";
    public static const NONE:String = "none";
}

public final class ColorCorrection {
    public static const DEFAULT:String = "default";
    public static const ON:String = "on";
    public static const OFF:String = "off";
}

public final class ColorCorrectionSupport {
    public static const UNSUPPORTED:String = "unsupported";
    public static const DEFAULT_ON:String = "defaultOn";
    public static const DEFAULT_OFF:String = "defaultOff";
}

}
