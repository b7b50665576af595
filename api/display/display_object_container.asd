// sprax.display.DisplayObjectContainer: a display object with children. The
// native half (zemplar::ContainerObject, zemplar::ContainerClass) works on
// the child list of its node; script cannot make a direct instance.
// tabChildren joins with the older model's timeline objects.

package sprax.display {

import sprax.geom.Point;
import sprax.text.TextSnapshot;

[native(cls="ContainerClass", instance="ContainerObject")]
public class DisplayObjectContainer extends InteractiveObject {
    public function DisplayObjectContainer();

    [native] private function ctor():void;
    [native] public function addChild(child:DisplayObject):DisplayObject;
    [native] public function addChildAt(child:DisplayObject, index:int):DisplayObject;
    [native] public function removeChild(child:DisplayObject):DisplayObject;
    [native] public function removeChildAt(index:int):DisplayObject;
    [native] public function getChildIndex(child:DisplayObject):int;
    [native] public function setChildIndex(child:DisplayObject, index:int):void;
    [native] public function getChildAt(index:int):DisplayObject;
    [native] public function getChildByName(name:String):DisplayObject;
    [native] public function contains(child:DisplayObject):Boolean;
    [native] public function swapChildrenAt(index1:int, index2:int):void;
    [native] public function swapChildren(child1:DisplayObject, child2:DisplayObject):void;
    [native] public function get numChildren():int;
    [native] public function get mouseChildren():Boolean;
    [native] public function set mouseChildren(value:Boolean):void;
    [native] public function getObjectsUnderPoint(point:Point):Array;
    [native] public function areInaccessibleObjectsUnderPoint(point:Point):Boolean;
    // Compiled with the text classes (api/text/static_text_objects.cpp).
    public function get textSnapshot():TextSnapshot;
}

}
