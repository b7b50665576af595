// sprax.display.Stage: the script face of one display list's root
// (zemplar::StageObject); only the player makes one. Its natives read and
// set the presentation of the stage and the player (alignment, scale mode,
// quality, full screen, frame rate, size, orientation, focus, render
// requests), most of them only for code that may access the stage's owner;
// its compiled half refuses the display-object properties a stage does not
// have (IllegalOperationError 2071) and checks the owner before the
// container operations (textSnapshot among the refused). tabChildren joins
// with the timeline objects of the older model.

package sprax.display {

import sprax.accessibility.AccessibilityImplementation;
import sprax.accessibility.AccessibilityProperties;
import sprax.events.Event;
import sprax.geom.Rectangle;
import sprax.geom.Transform;
import sprax.text.TextSnapshot;

[native(cls="StageClass", instance="StageObject")]
public class Stage extends DisplayObjectContainer {
    public static const kInvalidParamError:uint = 2004;

    public function Stage();

    [native] public function get align():String;
    [native] public function set align(value:String):void;
    [native] public function get scaleMode():String;
    [native] public function set scaleMode(value:String):void;
    [native] public function get quality():String;
    [native] public function set quality(value:String):void;
    [native] public function get displayState():String;
    public function set displayState(value:String):void;
    [native] private function set_displayState(value:String):void;
    [native] private function desktop_set_displayState(value:String):void;
    [native] public function get fullScreenSourceRect():Rectangle;
    [native] public function set fullScreenSourceRect(value:Rectangle):void;
    [native] public function get fullScreenWidth():uint;
    [native] public function get fullScreenHeight():uint;
    [native] public function get stageWidth():int;
    [native] public function set stageWidth(value:int):void;
    [native] public function get stageHeight():int;
    [native] public function set stageHeight(value:int):void;
    [native] public function get frameRate():Number;
    [native] public function set frameRate(value:Number):void;
    [native] public function invalidate():void;
    [native] public function get focus():InteractiveObject;
    [native] public function set focus(newFocus:InteractiveObject):void;
    [native] private function _assignFocus(objectToFocus:InteractiveObject, direction:String):void;
    [native] public function isFocusInaccessible():Boolean;
    [native] public function get stageFocusRect():Boolean;
    [native] public function set stageFocusRect(on:Boolean):void;
    [native] public function get showDefaultContextMenu():Boolean;
    [native] public function set showDefaultContextMenu(value:Boolean):void;
    [native] public function get colorCorrection():String;
    [native] public function set colorCorrection(value:String):void;
    [native] public function get colorCorrectionSupport():String;
    [native] public function get wmodeGPU():Boolean;
    [native] public function get orientation():String;
    [native] private function set _orientation(value:String):void;
    [native] private function set _aspectRatio(value:String):void;
    [native] public function get deviceOrientation():String;
    [native] public function get autoOrients():Boolean;
    [native] public static function get supportsOrientationChange():Boolean;
    [native] private function get _nativeWindow():NativeWindow;
    [native] override public function removeChildAt(index:int):DisplayObject;
    [native] override public function swapChildrenAt(index1:int, index2:int):void;
    [native] private function requireOwnerPermissions():void;
    [native] public function codecCapability(...args):Object;
    [native] public function get simulatedDisplayState():String;
    [native] public function set simulatedDisplayState(value:String):void;
    [native] public function get simulatedFullScreenWidth():uint;
    [native] public function get simulatedFullScreenHeight():uint;
    [native] public function get simulatedFullScreenSourceRect():Rectangle;
    [native] public function set simulatedFullScreenSourceRect(value:Rectangle):void;

    public function assignFocus(objectToFocus:InteractiveObject, direction:String):void;
    public function get nativeWindow():NativeWindow;
    public function setOrientation(newOrientation:String):void;
    public function setAspectRatio(newAspectRatio:String):void;

    // Properties a stage does not have: IllegalOperationError 2071.
    override public function set name(value:String):void;
    override public function set mask(value:DisplayObject):void;
    override public function set visible(value:Boolean):void;
    override public function set x(value:Number):void;
    override public function set y(value:Number):void;
    override public function set z(value:Number):void;
    override public function set scaleX(value:Number):void;
    override public function set scaleY(value:Number):void;
    override public function set scaleZ(value:Number):void;
    override public function set rotation(value:Number):void;
    override public function set rotationX(value:Number):void;
    override public function set rotationY(value:Number):void;
    override public function set rotationZ(value:Number):void;
    override public function set alpha(value:Number):void;
    override public function set cacheAsBitmap(value:Boolean):void;
    override public function set opaqueBackground(value:Object):void;
    override public function set scrollRect(value:Rectangle):void;
    override public function set filters(value:Array):void;
    override public function set blendMode(value:String):void;
    override public function set transform(value:Transform):void;
    override public function set accessibilityProperties(value:AccessibilityProperties):void;
    override public function set scale9Grid(value:Rectangle):void;
    override public function set tabEnabled(value:Boolean):void;
    override public function set tabIndex(value:int):void;
    override public function set focusRect(value:Object):void;
    override public function set mouseEnabled(value:Boolean):void;
    override public function set accessibilityImplementation(value:AccessibilityImplementation):void;
    override public function set width(value:Number):void;
    override public function set height(value:Number):void;
    override public function set contextMenu(value:NativeMenu):void;
    override public function get textSnapshot():TextSnapshot;

    // The container's operations for code that may access the owner.
    override public function addChild(child:DisplayObject):DisplayObject;
    override public function addChildAt(child:DisplayObject, index:int):DisplayObject;
    override public function setChildIndex(child:DisplayObject, index:int):void;
    override public function addEventListener(type:String, listener:Function, useCapture:Boolean = false,
                                              priority:int = 0, useWeakReference:Boolean = false):void;
    override public function dispatchEvent(event:Event):Boolean;
    override public function hasEventListener(type:String):Boolean;
    override public function willTrigger(type:String):Boolean;
    override public function get width():Number;
    override public function get height():Number;
    override public function get mouseChildren():Boolean;
    override public function set mouseChildren(value:Boolean):void;
    override public function get numChildren():int;
}

}
